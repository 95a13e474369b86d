// Tokens of T-SQL text, as far as the minimal engine reads it.
#pragma once

#include <string>
#include <vector>

namespace standin::minimal {

enum class TokenKind { Word, QuotedIdentifier, Variable, Number, String, NString, Symbol, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // words and symbols as written; identifiers, strings and variables by content
    int line = 1;

    bool isWord(const char* upper) const;
    bool isSymbol(char c) const { return kind == TokenKind::Symbol && text.size() == 1 && text[0] == c; }
};

// A string literal without its closing quote; the text is what followed the
// opening quote.
struct UnclosedString {
    std::string text;
    int line = 1;
};

// Splits SQL text into tokens, skipping blanks and comments. Throws
// UnclosedString for a string literal that never ends.
std::vector<Token> tokenize(const std::string& sql);

}  // namespace standin::minimal
