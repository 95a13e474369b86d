// One client session: runs batches statement by statement, keeps variables,
// the current database and the IDENTITY_INSERT switch, and reports results
// and errors to the sink as SQL Server sends them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ast.h"
#include "Compiler.h"
#include "Engine.h"
#include "SqlFunctions.h"
#include "Sqlite.h"

namespace standin::sql {

class SqliteEngine;

class SqlSession : public Session, private CompileContext {
public:
    SqlSession(SqliteEngine& engine, int spid, int dbid);
    ~SqlSession() override;

    int spid() const override { return spid_; }
    std::string currentDatabase() const override;
    void executeBatch(const std::string& sql, ResultSink& sink) override;
    void executeParameterized(const std::string& statement, const std::string& declarations,
                              const std::vector<RpcParam>& values, ResultSink& sink) override;
    // The columns of the statement's first result set, compiled but not run (sp_prepare).
    std::optional<std::vector<Column>> describeParameterized(const std::string& statement,
                                                             const std::string& declarations) override;

private:
    struct ScopeAbort {};
    struct BatchAbort {};
    struct IdentityInsert {
        int dbid = 0;
        int64_t objectId = 0;
        std::string fullName;  // db.dbo.table, as 8107 shows it
    };

    // CompileContext
    ResolvedTable resolveTable(const ObjectName& name) override;
    const Variable* findVariable(const std::string& name) override;
    std::optional<std::pair<Cell, TypeInfo>> globalValue(const std::string& upperName) override;
    int currentDbid() override { return dbid_; }
    Cell evaluateNow(const std::string& sql, const std::vector<Cell>& params) override;
    std::optional<int64_t> objectId(const ObjectName& name) override;

    void runScope(const std::string& text, bool inProc, std::vector<Variable> variables);
    void execute(const Statement& st);
    void dispatch(const Statement& st);
    void report(SqlError error, int line);
    void done(int64_t rows);
    SqlError translate(const storage::SqliteError& error, const Statement& st);

    void runSelect(const Statement& st);
    void runInsert(const Statement& st);
    void runUpdate(const Statement& st);
    void runDelete(const Statement& st);
    void runDeclare(const Statement& st);
    void runSetVariable(const Statement& st);
    void runSetIdentityInsert(const Statement& st);
    void runExec(const Statement& st);
    void runExecProcedure(const Statement& st);
    std::vector<Variable> declareParameters(const std::string& declarations);
    void runCreateTable(const Statement& st);
    void runDropTable(const Statement& st);
    void runCreateDatabase(const Statement& st);
    void runDropDatabase(const Statement& st);
    void runUse(const Statement& st);
    void runTransaction(const Statement& st);
    void runBackupDatabase(const Statement& st);
    void runRestoreFileList(const Statement& st);
    void runRestoreHeaderOnly(const Statement& st);
    void runRestoreDatabase(const Statement& st);
    void runKill(const Statement& st);
    // Sends every message but the last, then throws the last as the statement's error.
    [[noreturn]] void failWith(std::vector<ServerMessage> messages);
    void inform(const std::vector<ServerMessage>& messages);
    void refuseInTransaction(const char* statement);

    std::string attach(int dbid);
    void detachAll();
    std::optional<int> findDatabaseId(const std::string& name);
    Cell evaluate(Compiler& compiler, const Compiled& value);
    void assign(Variable& variable, const Compiled& value, Compiler& compiler);
    Variable* variable(const std::string& name);
    // Runs `work` inside a transaction that a failure rolls back.
    void transaction(const std::function<void()>& work);
    int64_t step(storage::Statement& statement, const std::vector<Cell>& params);
    std::string displayName(const ResolvedTable& table) const;  // db.dbo.table

    SqliteEngine& engine_;
    int spid_;
    int dbid_;
    storage::Connection db_;
    FunctionState functions_;
    std::map<int, std::string> attached_;
    uint64_t seenGeneration_ = 0;
    std::optional<IdentityInsert> identityInsert_;
    int64_t rowcount_ = 0;
    std::optional<int64_t> lastIdentity_;
    int lastError_ = 0;
    std::vector<Variable>* variables_ = nullptr;
    ResultSink* sink_ = nullptr;
    bool inProc_ = false;
    int statementLine_ = 1;
    bool noCount_ = false;
    int tranCount_ = 0;  // open BEGIN TRAN levels; statements inside run as savepoints  // SET NOCOUNT ON: DONE tokens carry no row count
};

}  // namespace standin::sql
