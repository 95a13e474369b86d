#include "Lexer.h"

#include <cctype>

namespace standin::minimal {
namespace {

bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80; }

}  // namespace

bool Token::isWord(const char* upper) const {
    if (kind != TokenKind::Word) return false;
    size_t i = 0;
    for (; upper[i] != '\0'; ++i)
        if (i >= text.size() || std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
    return i == text.size();
}

std::vector<Token> tokenize(const std::string& sql) {
    std::vector<Token> tokens;
    size_t i = 0;
    int line = 1;
    auto at = [&](size_t k) -> unsigned char { return k < sql.size() ? static_cast<unsigned char>(sql[k]) : 0; };
    // Reads a literal closed by `quote`, where a doubled quote stands for one.
    auto quoted = [&](char quote, int startLine, bool isString) {
        std::string text;
        ++i;
        for (;;) {
            if (i >= sql.size()) {
                if (isString) throw UnclosedString{text, startLine};
                return text;
            }
            char c = sql[i];
            if (c == '\n') ++line;
            if (c == quote) {
                if (at(i + 1) == static_cast<unsigned char>(quote)) {
                    text += quote;
                    i += 2;
                    continue;
                }
                ++i;
                return text;
            }
            text += c;
            ++i;
        }
    };
    while (i < sql.size()) {
        unsigned char c = at(i);
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '-' && at(i + 1) == '-') {
            while (i < sql.size() && sql[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < sql.size() && !(sql[i] == '*' && at(i + 1) == '/')) {
                if (sql[i] == '\n') ++line;
                ++i;
            }
            i = std::min(sql.size(), i + 2);
            continue;
        }
        Token token;
        token.line = line;
        if ((c == 'N' || c == 'n') && at(i + 1) == '\'') {
            ++i;
            token.kind = TokenKind::NString;
            token.text = quoted('\'', line, true);
        } else if (c == '\'') {
            token.kind = TokenKind::String;
            token.text = quoted('\'', line, true);
        } else if (c == '[') {
            token.kind = TokenKind::QuotedIdentifier;
            token.text = quoted(']', line, false);
        } else if (c == '"') {
            token.kind = TokenKind::QuotedIdentifier;
            token.text = quoted('"', line, false);
        } else if (c == '@') {
            size_t start = i++;
            while (i < sql.size() && isWordChar(at(i))) ++i;
            token.kind = TokenKind::Variable;
            token.text = sql.substr(start, i - start);
        } else if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
            size_t start = i;
            while (std::isdigit(at(i))) ++i;
            if (at(i) == '.') {
                ++i;
                while (std::isdigit(at(i))) ++i;
            }
            if ((at(i) == 'e' || at(i) == 'E') &&
                (std::isdigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && std::isdigit(at(i + 2))))) {
                i += 2;
                while (std::isdigit(at(i))) ++i;
            }
            token.kind = TokenKind::Number;
            token.text = sql.substr(start, i - start);
        } else if (isWordStart(c)) {
            size_t start = i;
            while (i < sql.size() && isWordChar(at(i))) ++i;
            token.kind = TokenKind::Word;
            token.text = sql.substr(start, i - start);
        } else {
            token.kind = TokenKind::Symbol;
            token.text = std::string(1, char(c));
            ++i;
        }
        tokens.push_back(std::move(token));
    }
    Token end;
    end.line = line;
    tokens.push_back(end);
    return tokens;
}

}  // namespace standin::minimal
