#include "MinimalEngine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

#include "Lexer.h"
#include "Parser.h"

namespace standin::minimal {
namespace {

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
