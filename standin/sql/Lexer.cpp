#include "Lexer.h"

#include <cctype>
#include <set>

#include "SqlError.h"

namespace standin::sql {

namespace {

bool isWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c >= 0x80; }
bool isWordChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80; }

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool isReservedWord(const std::string& u) {
    static const std::set<std::string> words = {
        "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUTHORIZATION", "BACKUP", "BEGIN", "BETWEEN",
        "BREAK", "BROWSE", "BULK", "BY", "CASCADE", "CASE", "CHECK", "CHECKPOINT", "CLOSE", "CLUSTERED",
        "COALESCE", "COLLATE", "COLUMN", "COMMIT", "COMPUTE", "CONSTRAINT", "CONTAINS", "CONTINUE", "CONVERT",
        "CREATE", "CROSS", "CURRENT", "CURSOR", "DATABASE", "DBCC", "DEALLOCATE", "DECLARE", "DEFAULT",
        "DELETE", "DENY", "DESC", "DISTINCT", "DISTRIBUTED", "DOUBLE", "DROP", "ELSE", "END", "ERRLVL",
        "ESCAPE", "EXCEPT", "EXEC", "EXECUTE", "EXISTS", "EXIT", "EXTERNAL", "FETCH", "FILE", "FILLFACTOR",
        "FOR", "FOREIGN", "FREETEXT", "FROM", "FULL", "FUNCTION", "GOTO", "GRANT", "GROUP", "HAVING",
        "HOLDLOCK", "IDENTITY", "IDENTITY_INSERT", "IDENTITYCOL", "IF", "IN", "INDEX", "INNER", "INSERT",
        "INTERSECT", "INTO", "IS", "JOIN", "KEY", "KILL", "LEFT", "LIKE", "LINENO", "MERGE", "NATIONAL",
        "NOCHECK", "NONCLUSTERED", "NOT", "NULL", "NULLIF", "OF", "OFF", "OFFSETS", "ON", "OPEN", "OPTION",
        "OR", "ORDER", "OUTER", "OVER", "PERCENT", "PIVOT", "PLAN", "PRIMARY", "PRINT", "PROC", "PROCEDURE",
        "PUBLIC", "RAISERROR", "READ", "RECONFIGURE", "REFERENCES", "REPLICATION", "RESTORE", "RESTRICT",
        "RETURN", "REVERT", "REVOKE", "RIGHT", "ROLLBACK", "ROWCOUNT", "ROWGUIDCOL", "RULE", "SAVE", "SCHEMA",
        "SELECT", "SESSION_USER", "SET", "SETUSER", "SHUTDOWN", "SOME", "STATISTICS", "SYSTEM_USER", "TABLE",
        "TEXTSIZE", "THEN", "TO", "TOP", "TRAN", "TRANSACTION", "TRIGGER", "TRUNCATE", "UNION", "UNIQUE",
        "UNPIVOT", "UPDATE", "UPDATETEXT", "USE", "USER", "VALUES", "VARYING", "VIEW", "WAITFOR", "WHEN",
        "WHERE", "WHILE", "WITH", "WRITETEXT",
    };
    return words.count(u) != 0;
}

std::vector<Token> tokenize(const std::string& s) {
    std::vector<Token> out;
    size_t i = 0;
    int line = 1;
    auto at = [&](size_t k) -> unsigned char { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0; };
    while (i < s.size()) {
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
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            int depth = 0;
            size_t start = i;
            int startLine = line;
            while (i < s.size()) {
                if (at(i) == '/' && at(i + 1) == '*') {
                    ++depth;
                    i += 2;
                } else if (at(i) == '*' && at(i + 1) == '/') {
                    --depth;
                    i += 2;
                    if (depth == 0) break;
                } else {
                    if (at(i) == '\n') ++line;
                    ++i;
                }
            }
            if (depth != 0) throw SqlError::make(113, 1, 15, "Missing end comment mark '*/'.", ErrorEffect::Scope, startLine);
            (void)start;
            continue;
        }
        Token t;
        t.line = line;
        size_t start = i;
        if ((c == 'N' || c == 'n') && at(i + 1) == '\'') {
            ++i;
            c = '\'';
            t.kind = TokenKind::NString;
        }
        if (c == '\'') {
            if (t.kind != TokenKind::NString) t.kind = TokenKind::String;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == '\'') {
                    if (at(i + 1) == '\'') {
                        t.value += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (s[i] == '\n') ++line;
                t.value += s[i++];
            }
            if (!closed)
                throw SqlError::make(105, 1, 15, "Unclosed quotation mark after the character string '" + t.value + "'.",
                                     ErrorEffect::Scope, line);
            t.text = s.substr(start, i - start);
            out.push_back(std::move(t));
            continue;
        }
        if (c == '[' || c == '"') {
            char close = c == '[' ? ']' : '"';
            t.kind = TokenKind::QuotedIdentifier;
            ++i;
            bool closed = false;
            while (i < s.size()) {
                if (s[i] == close) {
                    if (at(i + 1) == static_cast<unsigned char>(close)) {
                        t.value += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (s[i] == '\n') ++line;
                t.value += s[i++];
            }
            if (!closed)
                throw SqlError::make(105, 1, 15, "Unclosed quotation mark after the character string '" + t.value + "'.",
                                     ErrorEffect::Scope, line);
            t.text = s.substr(start, i - start);
            out.push_back(std::move(t));
            continue;
        }
        if (c == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X')) {
            t.kind = TokenKind::Binary;
            i += 2;
            while (std::isxdigit(at(i))) ++i;
            t.text = s.substr(start, i - start);
            t.value = t.text.substr(2);
            out.push_back(std::move(t));
            continue;
        }
        if (std::isdigit(c) || (c == '.' && std::isdigit(at(i + 1)))) {
            t.kind = TokenKind::Integer;
            while (std::isdigit(at(i))) ++i;
            if (at(i) == '.') {
                t.kind = TokenKind::Decimal;
                ++i;
                while (std::isdigit(at(i))) ++i;
            }
            if ((at(i) == 'e' || at(i) == 'E') &&
                (std::isdigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && std::isdigit(at(i + 2))))) {
                t.kind = TokenKind::Float;
                i += 2;
                while (std::isdigit(at(i))) ++i;
            }
            t.text = s.substr(start, i - start);
            t.value = t.text;
            out.push_back(std::move(t));
            continue;
        }
        if (c == '@') {
            t.kind = TokenKind::Variable;
            ++i;
            if (at(i) == '@') ++i;
            while (isWordChar(at(i))) ++i;
            t.text = s.substr(start, i - start);
            t.value = t.text;
            out.push_back(std::move(t));
            continue;
        }
        if (isWordStart(c)) {
            t.kind = TokenKind::Identifier;
            while (isWordChar(at(i))) ++i;
            t.text = s.substr(start, i - start);
            t.value = upper(t.text);
            out.push_back(std::move(t));
            continue;
        }
        t.kind = TokenKind::Symbol;
        std::string two = s.substr(i, 2);
        if (two == "<=" || two == ">=" || two == "<>" || two == "!=" || two == "!<" || two == "!>") {
            t.text = two;
            i += 2;
        } else {
            t.text = std::string(1, static_cast<char>(c));
            ++i;
        }
        t.value = t.text;
        out.push_back(std::move(t));
    }
    Token end;
    end.kind = TokenKind::End;
    end.line = line;
    out.push_back(end);
    return out;
}

}  // namespace standin::sql
