#include "MinimalEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

#include "Lexer.h"

namespace standin::minimal {
namespace {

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

// A compile-time error: the batch does not run at all.
struct BatchError {
    ServerMessage message;
};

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

struct Expression {
    std::optional<std::string> variable;  // lower-case name with '@'
    std::string variableAsWritten;
    TypeInfo type;
    Value value;
    int line = 1;
};

struct SelectItem {
    std::string alias;
    Expression expression;
};

struct Statement {
    enum class Kind { Select, SetOption, Use, ExecuteSql } kind = Kind::Select;
    std::vector<SelectItem> items;  // Select
    std::string database;           // Use
    int line = 1;
    // ExecuteSql: statement, declarations, then the values.
    std::vector<std::pair<std::string, Expression>> arguments;
};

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

std::vector<Statement> parseBatch(const std::string& sql) {
    try {
        return Parser(tokenize(sql)).statements();
    } catch (const UnclosedString& unclosed) {
        throw BatchError{makeMessage(105, 1, 15, "Unclosed quotation mark after the character string '" +
                                                     unclosed.text + "'.",
                                     unclosed.line)};
    }
}

// "@P1 VARCHAR(10),@P2 DECIMAL(10,2) OUTPUT" -> {"@p1", "@p2"}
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

using Variables = std::map<std::string, std::pair<TypeInfo, Value>>;

// "@P1 INT,@P2 VARCHAR(10)" as variables holding NULL of the declared types.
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

class MinimalSession final : public Session {
public:
    MinimalSession(int spid) : spid_(spid) {}

    int spid() const override { return spid_; }
    std::string currentDatabase() const override { return "master"; }

    void executeBatch(const std::string& sql, ResultSink& sink) override { run(sql, {}, false, sink); }

    std::optional<std::vector<Column>> describeParameterized(const std::string& statement,
                                                             const std::string& declarations) override {
        try {
            Variables variables = declaredVariables(declarations);
            std::vector<Statement> statements = parseBatch(statement);
            for (auto& s : statements) {
                if (s.kind != Statement::Kind::Select) continue;
                for (auto& item : s.items) resolve(item.expression, variables);
                return columnsOf(s);
            }
        } catch (const BatchError&) {
        } catch (const UnclosedString&) {
        }
        // The error shows when the statement runs.
        return std::nullopt;
    }

    void executeParameterized(const std::string& statement, const std::string& declarations,
                              const std::vector<RpcParam>& values, ResultSink& sink) override {
        Variables variables;
        try {
            variables = bind(declarations, values);
        } catch (const BatchError& e) {
            sink.message(e.message);
            sink.statementDone(0, false, true, true);
            return;
        }
        run(statement, variables, true, sink);
    }

private:
    static Variables bind(const std::string& declarations, const std::vector<RpcParam>& values) {
        std::vector<std::string> names = declaredNames(declarations);
        Variables variables;
        size_t position = 0;
        for (const auto& value : values) {
            std::string name = value.name.empty() ? std::string() : lower(value.name);
            if (name.empty()) {
                if (position >= names.size())
                    throw BatchError{makeMessage(8144, 2, 16, "Procedure or function has too many arguments specified.", 1)};
                name = names[position];
            }
            ++position;
            variables[name] = {value.type, value.value};
        }
        for (const auto& name : names)
            if (!variables.count(name))
                throw BatchError{makeMessage(8178, 1, 16,
                                             "The parameterized query '(" + declarations +
                                                 ")' expects the parameter '" + name + "', which was not supplied.",
                                             1)};
        return variables;
    }

    // Compile errors (syntax, undeclared variables) stop the whole batch
    // before anything runs, as in SQL Server.
    void run(const std::string& sql, const Variables& variables, bool inProc, ResultSink& sink) {
        std::vector<Statement> statements;
        try {
            statements = parseBatch(sql);
            for (auto& s : statements) {
                for (auto& item : s.items) resolve(item.expression, variables);
                for (auto& argument : s.arguments) resolve(argument.second, variables);
            }
        } catch (const BatchError& e) {
            sink.message(e.message);
            sink.statementDone(0, false, true, inProc);
            return;
        }
        for (const auto& s : statements) {
            if (sink.cancelRequested()) return;
            execute(s, inProc, sink);
        }
    }

    static void resolve(Expression& e, const Variables& variables) {
        if (!e.variable) return;
        auto found = variables.find(*e.variable);
        if (found == variables.end())
            throw BatchError{
                makeMessage(137, 2, 15, "Must declare the scalar variable \"" + e.variableAsWritten + "\".", e.line)};
        e.type = found->second.first;
        e.value = found->second.second;
    }

    void execute(const Statement& s, bool inProc, ResultSink& sink) {
        switch (s.kind) {
        case Statement::Kind::Select: {
            std::vector<Value> row;
            for (const auto& item : s.items) row.push_back(item.expression.value);
            sink.beginRows(columnsOf(s));
            sink.row(row);
            sink.statementDone(1, true, false, inProc);
            return;
        }
        case Statement::Kind::SetOption: sink.statementDone(0, false, false, inProc); return;
        case Statement::Kind::Use:
            if (lower(s.database) != "master") {
                sink.message(makeMessage(911, 1, 16,
                                         "Database '" + s.database +
                                             "' does not exist. Make sure that the name is entered correctly.",
                                         s.line));
                sink.statementDone(0, false, true, inProc);
                return;
            }
            sink.databaseChanged("master", "master");
            sink.message(makeMessage(5701, 1, 10, "Changed database context to 'master'.", s.line));
            sink.statementDone(0, false, false, inProc);
            return;
        case Statement::Kind::ExecuteSql: executeSql(s, sink, inProc); return;
        }
    }

    void executeSql(const Statement& s, ResultSink& sink, bool inProc) {
        auto textOf = [](const Expression& e) -> std::optional<std::string> {
            if (auto* text = std::get_if<std::string>(&e.value)) return *text;
            return std::nullopt;
        };
        std::optional<std::string> statement =
            s.arguments.empty() ? std::nullopt : textOf(s.arguments[0].second);
        if (!statement) {
            sink.message(makeMessage(214, 2, 16,
                                     "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.", s.line));
            sink.statementDone(0, false, true, inProc);
            return;
        }
        std::string declarations = s.arguments.size() > 1 ? textOf(s.arguments[1].second).value_or("") : "";
        std::vector<RpcParam> values;
        for (size_t i = 2; i < s.arguments.size(); ++i) {
            const auto& [name, e] = s.arguments[i];
            values.push_back(RpcParam{name, e.type, e.value, false});
        }
        executeParameterized(*statement, declarations, values, sink);
        sink.statementDone(0, false, false, inProc);
    }

    int spid_;
};

}  // namespace

std::unique_ptr<Session> MinimalEngine::openSession(const LoginRequest& login, std::function<void()>,
                                                    ServerMessage& error) {
    if (!login.database.empty() && lower(login.database) != "master") {
        error = makeMessage(4060, 1, 11,
                            "Cannot open database \"" + login.database + "\" requested by the login. The login failed.",
                            1);
        return nullptr;
    }
    return std::make_unique<MinimalSession>(login.spid);
}

}  // namespace standin::minimal
