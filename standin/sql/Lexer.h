// Splits T-SQL batch text into tokens: identifiers bare, [bracketed] or
// "quoted", '...' and N'...' literals, numbers, @variables, operators.
#pragma once

#include <string>
#include <vector>

namespace standin::sql {

enum class TokenKind {
    Identifier,        // bare word (keywords included)
    QuotedIdentifier,  // [name] or "name"; value holds the name
    String,            // '...'; value holds the text
    NString,           // N'...'
    Integer,
    Decimal,           // digits with a point
    Float,             // digits with an exponent
    Binary,            // 0x...
    Variable,          // @name or @@name; value holds the whole text
    Symbol,            // ( ) , . ; = < > <= >= <> != + - * / %
    End,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;   // as written
    std::string value;  // decoded (names, literal contents); upper-cased for bare words
    int line = 1;

    bool isWord(const char* upper) const { return kind == TokenKind::Identifier && value == upper; }
    bool isSymbol(const char* s) const { return kind == TokenKind::Symbol && text == s; }
};

// Throws SqlError (102/105) for an unclosed literal or identifier.
std::vector<Token> tokenize(const std::string& text);

// T-SQL's reserved words: near one of them a syntax error is 156, elsewhere 102.
bool isReservedWord(const std::string& upper);

}  // namespace standin::sql
