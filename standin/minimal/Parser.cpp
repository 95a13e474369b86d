#include "Parser.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Lexer.h"

namespace standin::minimal {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

ServerMessage makeMessage(int32_t number, uint8_t state, uint8_t severity, std::string text, int line) {
    ServerMessage m;
    m.number = number;
    m.state = state;
    m.severity = severity;
    m.text = std::move(text);
    m.line = line;
    return m;
}

namespace {

BatchError syntaxError(const Token& near) {
    return {makeMessage(102, 1, 15, "Incorrect syntax near '" + near.text + "'.", near.line)};
}

size_t codePoints(const std::string& utf8) {
    return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

size_t utf16Units(const std::string& utf8) {
    size_t units = 0;
    for (char c : utf8) {
        uint8_t b = uint8_t(c);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool isStatementStart(const Token& t) {
    return t.isWord("SELECT") || t.isWord("SET") || t.isWord("USE") || t.isWord("EXEC") || t.isWord("EXECUTE");
}

bool isReserved(const Token& t) {
    static const char* const words[] = {"SELECT", "SET",    "USE",   "EXEC",  "EXECUTE", "FROM",   "WHERE",  "AS",
                                        "GROUP",  "ORDER",  "UNION", "INTO",  "INSERT",  "UPDATE", "DELETE", "CREATE",
                                        "DROP",   "ALTER",  "BEGIN", "END",   "IF",      "ELSE",   "WHILE",  "RETURN",
                                        "DECLARE", "HAVING", "NULL",  "TOP",  "DISTINCT", "ALL",   "GO"};
    for (const char* w : words)
        if (t.isWord(w)) return true;
    return false;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::vector<Statement> statements() {
        std::vector<Statement> out;
        for (;;) {
            while (peek().isSymbol(';')) ++pos_;
            if (peek().kind == TokenKind::End) return out;
            out.push_back(statement());
            const Token& next = peek();
            if (!(next.kind == TokenKind::End || next.isSymbol(';') || isStatementStart(next))) throw syntaxError(next);
        }
    }

private:
    const Token& peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
    const Token& take() {
        const Token& t = peek();
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    // The token to blame when the text ends too early: the last one read.
    const Token& blame() const {
        const Token& t = peek();
        if (t.kind != TokenKind::End || pos_ == 0) return t;
        return tokens_[pos_ - 1];
    }

    Statement statement() {
        const Token& first = take();
        Statement s;
        s.line = first.line;
        if (first.isWord("SELECT")) {
            s.kind = Statement::Kind::Select;
            do {
                s.items.push_back(selectItem());
            } while (peek().isSymbol(',') && (take(), true));
            return s;
        }
        if (first.isWord("SET")) {
            if (peek().kind != TokenKind::Word) throw syntaxError(blame());
            s.kind = Statement::Kind::SetOption;
            while (!(peek().kind == TokenKind::End || peek().isSymbol(';') || isStatementStart(peek()))) take();
            return s;
        }
        if (first.isWord("USE")) {
            const Token& name = take();
            if (name.kind != TokenKind::Word && name.kind != TokenKind::QuotedIdentifier) throw syntaxError(blame());
            s.kind = Statement::Kind::Use;
            s.database = name.text;
            return s;
        }
        if (first.isWord("EXEC") || first.isWord("EXECUTE")) {
            const Token& procedure = take();
            std::string name = lower(procedure.text);
            if (procedure.kind != TokenKind::Word || (name != "sp_executesql" && name != "sys.sp_executesql"))
                throw syntaxError(procedure.kind == TokenKind::End ? first : procedure);
            s.kind = Statement::Kind::ExecuteSql;
            if (peek().kind == TokenKind::End || peek().isSymbol(';')) return s;
            do {
                std::string parameterName;
                if (peek().kind == TokenKind::Variable && peek(1).isSymbol('=')) {
                    parameterName = lower(take().text);
                    take();
                }
                s.arguments.emplace_back(parameterName, expression());
            } while (peek().isSymbol(',') && (take(), true));
            return s;
        }
        throw syntaxError(first);
    }

    SelectItem selectItem() {
        SelectItem item;
        // alias = expression
        if ((peek().kind == TokenKind::Word || peek().kind == TokenKind::QuotedIdentifier) && !isReserved(peek()) &&
            peek(1).isSymbol('=')) {
            item.alias = take().text;
            take();
            item.expression = expression();
            return item;
        }
        item.expression = expression();
        if (peek().isWord("AS")) {
            take();
            const Token& alias = take();
            if (alias.kind != TokenKind::Word && alias.kind != TokenKind::QuotedIdentifier &&
                alias.kind != TokenKind::String)
                throw syntaxError(blame());
            item.alias = alias.text;
        } else if ((peek().kind == TokenKind::Word && !isReserved(peek())) ||
                   peek().kind == TokenKind::QuotedIdentifier || peek().kind == TokenKind::String) {
            item.alias = take().text;
        }
        return item;
    }

    Expression expression() {
        Expression e;
        e.line = peek().line;
        bool negative = false;
        if (peek().isSymbol('-') || peek().isSymbol('+')) negative = take().text == "-";
        const Token& t = take();
        switch (t.kind) {
        case TokenKind::Number: number(t.text, negative, e); return e;
        case TokenKind::String:
        case TokenKind::NString:
            if (negative) break;
            if (t.kind == TokenKind::String) {
                size_t length = codePoints(t.text);
                e.type = TypeInfo{SqlType::VarChar, length > 8000 ? -1 : int32_t(std::max<size_t>(length, 1))};
            } else {
                size_t length = utf16Units(t.text);
                e.type = TypeInfo{SqlType::NVarChar, length > 4000 ? -1 : int32_t(std::max<size_t>(length, 1))};
            }
            e.value = t.text;
            return e;
        case TokenKind::Variable:
            if (negative) break;
            e.variable = lower(t.text);
            e.variableAsWritten = t.text;
            return e;
        case TokenKind::Word:
            if (t.isWord("NULL") && !negative) {
                e.type = TypeInfo{SqlType::Int, 4};
                e.value = Null{};
                return e;
            }
            break;
        default: break;
        }
        throw syntaxError(t.kind == TokenKind::End ? blame() : t);
    }

    static void number(const std::string& text, bool negative, Expression& e) {
        if (text.find_first_of("eE") != std::string::npos) {
            double d = std::strtod(text.c_str(), nullptr);
            e.type = TypeInfo{SqlType::Float, 8};
            e.value = negative ? -d : d;
            return;
        }
        size_t dot = text.find('.');
        std::string digits = dot == std::string::npos ? text : text.substr(0, dot) + text.substr(dot + 1);
        int scale = dot == std::string::npos ? 0 : int(text.size() - dot - 1);
        size_t firstNonZero = digits.find_first_not_of('0');
        int precision = firstNonZero == std::string::npos ? 1 : int(digits.size() - firstNonZero);
        precision = std::max(precision, scale);
        if (precision > 38) {
            e.type = TypeInfo{SqlType::Float, 8};
            double d = std::strtod(text.c_str(), nullptr);
            e.value = negative ? -d : d;
            return;
        }
        __int128 unscaled = 0;
        for (char c : digits) unscaled = unscaled * 10 + (c - '0');
        if (negative) unscaled = -unscaled;
        if (scale == 0 && unscaled <= 2147483647 && unscaled >= -2147483647) {
            e.type = TypeInfo{SqlType::Int, 4};
            e.value = int64_t(unscaled);
            return;
        }
        e.type = TypeInfo{SqlType::Numeric, 0, uint8_t(std::max(precision, 1)), uint8_t(scale)};
        e.value = Decimal{unscaled};
    }

    std::vector<Token> tokens_;
    size_t pos_ = 0;
};

// The type of a declaration such as "VARCHAR(10)" or "DECIMAL(10,2)", from
// its tokens after the name; nvarchar(4000) when the engine does not know it.
TypeInfo declaredType(const std::vector<Token>& tokens, size_t& pos) {
    auto at = [&](size_t k) -> const Token& { return tokens[std::min(k, tokens.size() - 1)]; };
    std::string name = lower(at(pos).text);
    ++pos;
    std::vector<int32_t> arguments;
    if (at(pos).isSymbol('(')) {
        ++pos;
        while (at(pos).kind != TokenKind::End && !at(pos).isSymbol(')')) {
            if (at(pos).isWord("MAX")) arguments.push_back(-1);
            else if (at(pos).kind == TokenKind::Number) arguments.push_back(std::atoi(at(pos).text.c_str()));
            ++pos;
        }
        ++pos;
    }
    int32_t length = arguments.empty() ? 1 : arguments[0];
    static const std::map<std::string, SqlType> fixed = {
        {"tinyint", SqlType::TinyInt}, {"smallint", SqlType::SmallInt}, {"int", SqlType::Int},
        {"bigint", SqlType::BigInt}, {"bit", SqlType::Bit}, {"real", SqlType::Real}, {"float", SqlType::Float},
        {"money", SqlType::Money}, {"smallmoney", SqlType::SmallMoney}, {"datetime", SqlType::DateTime},
        {"smalldatetime", SqlType::SmallDateTime}, {"date", SqlType::Date},
        {"uniqueidentifier", SqlType::UniqueIdentifier}, {"text", SqlType::Text}, {"ntext", SqlType::NText},
        {"image", SqlType::Image}};
    static const std::map<std::string, SqlType> sized = {
        {"char", SqlType::Char}, {"varchar", SqlType::VarChar}, {"nchar", SqlType::NChar},
        {"nvarchar", SqlType::NVarChar}, {"binary", SqlType::Binary}, {"varbinary", SqlType::VarBinary}};
    if (auto f = fixed.find(name); f != fixed.end()) return TypeInfo{f->second};
    if (auto f = sized.find(name); f != sized.end()) return TypeInfo{f->second, length};
    if (name == "decimal" || name == "numeric")
        return TypeInfo{name == "decimal" ? SqlType::Decimal : SqlType::Numeric, 0,
                        uint8_t(arguments.empty() ? 18 : arguments[0]), uint8_t(arguments.size() > 1 ? arguments[1] : 0)};
    if (name == "time" || name == "datetime2")
        return TypeInfo{name == "time" ? SqlType::Time : SqlType::DateTime2, 0, 0,
                        uint8_t(arguments.empty() ? 7 : arguments[0])};
    return TypeInfo{SqlType::NVarChar, 4000};
}


}  // namespace

std::vector<Statement> parseBatch(const std::string& sql) {
    try {
        return Parser(tokenize(sql)).statements();
    } catch (const UnclosedString& unclosed) {
        throw BatchError{makeMessage(105, 1, 15, "Unclosed quotation mark after the character string '" +
                                                     unclosed.text + "'.",
                                     unclosed.line)};
    }
}

std::vector<std::string> declaredNames(const std::string& declarations) {
    std::vector<std::string> names;
    std::vector<Token> tokens;
    try {
        tokens = tokenize(declarations);
    } catch (const UnclosedString& unclosed) {
        throw BatchError{makeMessage(105, 1, 15, "Unclosed quotation mark after the character string '" +
                                                     unclosed.text + "'.",
                                     unclosed.line)};
    }
    int depth = 0;
    bool expectName = true;
    for (const Token& t : tokens) {
        if (t.kind == TokenKind::End) break;
        if (expectName) {
            if (t.kind != TokenKind::Variable) throw syntaxError(t);
            names.push_back(lower(t.text));
            expectName = false;
            continue;
        }
        if (t.isSymbol('(')) ++depth;
        if (t.isSymbol(')')) --depth;
        if (t.isSymbol(',') && depth == 0) expectName = true;
    }
    return names;
}

Variables declaredVariables(const std::string& declarations) {
    Variables variables;
    std::vector<Token> tokens = tokenize(declarations);
    size_t pos = 0;
    while (tokens[pos].kind == TokenKind::Variable) {
        std::string name = lower(tokens[pos].text);
        ++pos;
        if (tokens[pos].isWord("AS")) ++pos;
        variables[name] = {declaredType(tokens, pos), Null{}};
        while (tokens[pos].kind != TokenKind::End && !tokens[pos].isSymbol(',')) ++pos;
        if (tokens[pos].isSymbol(',')) ++pos;
    }
    return variables;
}

std::vector<Column> columnsOf(const Statement& s) {
    std::vector<Column> columns;
    for (const auto& item : s.items) {
        Column column;
        column.name = item.alias;
        column.type = item.expression.type;
        column.nullable = item.expression.variable.has_value() || isNull(item.expression.value);
        columns.push_back(column);
    }
    return columns;
}

}  // namespace standin::minimal
