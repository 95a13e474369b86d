#include "SqlSession.h"

#include "Convert.h"

#include <algorithm>
#include <cerrno>

#include "ColumnTypes.h"
#include "Parser.h"
#include "SqliteEngine.h"
#include "Tables.h"
#include "Text.h"

namespace standin::sql {

using storage::Connection;
using storage::SqliteError;

namespace {
constexpr int kInstructionsBetweenCancelChecks = 100000;
}

SqlSession::SqlSession(SqliteEngine& engine, int spid, int dbid)
    : engine_(engine), spid_(spid), dbid_(dbid), db_(":memory:") {
    functions_.databaseId = [this](const std::string& name) { return findDatabaseId(name); };
    functions_.databaseName = [this](int id) -> std::optional<std::string> {
        auto record = engine_.master().find(id);
        if (!record) return std::nullopt;
        return record->name;
    };
    functions_.now = [this] { return engine_.master().now(); };
    registerFunctions(db_.handle(), &functions_);
    // A long statement (a big INSERT ... SELECT) stops when the client sends an attention.
    sqlite3_progress_handler(
        db_.handle(), kInstructionsBetweenCancelChecks,
        [](void* self) -> int {
            auto* session = static_cast<SqlSession*>(self);
            return session->sink_ && session->sink_->cancelRequested() ? 1 : 0;
        },
        this);
    sqlite3_limit(db_.handle(), SQLITE_LIMIT_ATTACHED, 125);
    seenGeneration_ = engine_.master().generation();
}

SqlSession::~SqlSession() { engine_.sessionClosed(spid_); }

std::string SqlSession::currentDatabase() const {
    auto record = engine_.master().find(dbid_);
    return record ? record->name : std::string("master");
}

std::optional<int> SqlSession::findDatabaseId(const std::string& name) {
    auto record = engine_.master().find(name);
    if (!record) return std::nullopt;
    return record->dbid;
}

void SqlSession::detachAll() {
    for (const auto& [dbid, schema] : attached_) {
        try {
            db_.exec("DETACH DATABASE " + schema);
        } catch (const SqliteError&) {
        }
    }
    attached_.clear();
}

std::string SqlSession::attach(int dbid) {
    uint64_t generation = engine_.master().generation();
    if (generation != seenGeneration_ && tranCount_ == 0) {
        // A database was created or dropped: its file may be gone or new.
        detachAll();
        seenGeneration_ = generation;
    }
    auto it = attached_.find(dbid);
    if (it != attached_.end()) return it->second;
    auto record = engine_.master().find(dbid);
    if (!record) throw errors::databaseMissing(std::to_string(dbid));
    int limit = sqlite3_limit(db_.handle(), SQLITE_LIMIT_ATTACHED, -1);
    if (static_cast<int>(attached_.size()) >= limit) detachAll();
    std::string schema = "d" + std::to_string(dbid);
    auto s = db_.prepare("ATTACH DATABASE ?1 AS " + schema);
    s.bind(1, record->dataPath);
    s.step();
    // In WAL mode NORMAL still keeps every commit atomic and survives a crash
    // of the server; it skips the disk flush per statement, which made DDL
    // cost a flush each.
    db_.exec("PRAGMA " + schema + ".synchronous=NORMAL");
    attached_[dbid] = schema;
    return schema;
}

std::string SqlSession::displayName(const ResolvedTable& table) const {
    return table.database + ".dbo." + table.def.name;
}

ResolvedTable SqlSession::resolveTable(const ObjectName& name) {
    ResolvedTable table;
    table.dbid = dbid_;
    if (!name.database.empty()) {
        auto record = engine_.master().find(name.database);
        if (!record) throw errors::invalidObject(name.written);
        table.dbid = record->dbid;
        table.database = record->name;
    } else {
        auto record = engine_.master().find(dbid_);
        if (!record) throw errors::invalidObject(name.written);
        table.database = record->name;
    }
    if (!name.schema.empty() && !storage::equalText(name.schema, "dbo") && !storage::equalText(name.schema, "sys"))
        throw errors::invalidObject(name.written);
    table.schema = attach(table.dbid);
    auto def = storage::loadTable(db_, table.schema, name.name, table.dbid == storage::Master::kMasterDbid);
    if (!def) throw errors::invalidObject(name.written);
    table.def = std::move(*def);
    return table;
}

std::optional<int64_t> SqlSession::objectId(const ObjectName& name) {
    try {
        ResolvedTable t = resolveTable(name);
        return t.def.system ? std::nullopt : std::optional<int64_t>(t.def.objectId);
    } catch (const SqlError&) {
        return std::nullopt;
    }
}

Variable* SqlSession::variable(const std::string& name) {
    if (!variables_) return nullptr;
    for (auto& v : *variables_)
        if (storage::equalText(v.name, name)) return &v;
    return nullptr;
}

const Variable* SqlSession::findVariable(const std::string& name) { return variable(name); }

std::optional<std::pair<Cell, TypeInfo>> SqlSession::globalValue(const std::string& name) {
    auto typed = [](SqlType t) { return storage::defaultTypeInfo(t); };
    auto text = [](int length) {
        TypeInfo t = storage::defaultTypeInfo(SqlType::NVarChar);
        t.length = length;
        return t;
    };
    if (name == "@@SPID") return std::pair{Cell::integer(spid_), typed(SqlType::SmallInt)};
    if (name == "@@ROWCOUNT") return std::pair{Cell::integer(rowcount_), typed(SqlType::Int)};
    if (name == "@@ERROR") return std::pair{Cell::integer(lastError_), typed(SqlType::Int)};
    if (name == "@@TRANCOUNT") return std::pair{Cell::integer(tranCount_), typed(SqlType::Int)};
    if (name == "@@IDENTITY") {
        TypeInfo t = typed(SqlType::Numeric);
        t.precision = 38;
        t.scale = 0;
        return std::pair{lastIdentity_ ? Cell::integer(*lastIdentity_) : Cell::null(), t};
    }
    if (name == "@@VERSION")
        return std::pair{Cell::text("Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) (stand-in on SQLite)"),
                         text(300)};
    if (name == "@@SERVERNAME") return std::pair{Cell::text("STANDIN"), text(128)};
    if (name == "@@LANGUAGE") return std::pair{Cell::text("us_english"), text(128)};
    if (name == "@@MAX_PRECISION") return std::pair{Cell::integer(38), typed(SqlType::TinyInt)};
    if (name == "@@DATEFIRST") return std::pair{Cell::integer(7), typed(SqlType::TinyInt)};
    if (name == "@@TEXTSIZE") return std::pair{Cell::integer(2147483647), typed(SqlType::Int)};
    if (name == "@@LOCK_TIMEOUT") return std::pair{Cell::integer(-1), typed(SqlType::Int)};
    if (name == "@@OPTIONS") return std::pair{Cell::integer(5496), typed(SqlType::Int)};
    if (name == "@@MICROSOFTVERSION") return std::pair{Cell::integer(251660240), typed(SqlType::Int)};
    return std::nullopt;
}

int64_t SqlSession::step(storage::Statement& statement, const std::vector<Cell>& params) {
    for (size_t k = 0; k < params.size(); ++k) bindCell(statement.handle(), static_cast<int>(k) + 1, params[k]);
    int64_t rows = 0;
    while (statement.step()) ++rows;
    return rows;
}

Cell SqlSession::evaluateNow(const std::string& sql, const std::vector<Cell>& params) {
    auto s = db_.prepare("SELECT " + sql);
    for (size_t k = 0; k < params.size(); ++k) bindCell(s.handle(), static_cast<int>(k) + 1, params[k]);
    if (!s.step()) return Cell::null();
    return columnCell(s.handle(), 0);
}

Cell SqlSession::evaluate(Compiler& compiler, const Compiled& value) {
    if (value.isBool) return evaluateNow("CASE WHEN " + value.sql + " THEN 1 ELSE 0 END", compiler.params());
    return evaluateNow(value.sql, compiler.params());
}

void SqlSession::assign(Variable& v, const Compiled& value, Compiler& compiler) {
    // Variables take any value cut to their length; ANSI_WARNINGS do not apply to them.
    Compiled converted = compiler.convert(value, v.type, ConvertMode::Assign);
    v.value = evaluate(compiler, converted);
}

void SqlSession::transaction(const std::function<void()>& work) {
    if (tranCount_ > 0) {
        // Inside BEGIN TRAN a failing statement still changes nothing, and the transaction goes on.
        db_.exec("SAVEPOINT standin_statement");
        try {
            work();
            db_.exec("RELEASE standin_statement");
        } catch (...) {
            try {
                db_.exec("ROLLBACK TO standin_statement");
                db_.exec("RELEASE standin_statement");
            } catch (const SqliteError&) {
            }
            throw;
        }
        return;
    }
    db_.exec("BEGIN IMMEDIATE");
    try {
        work();
        db_.exec("COMMIT");
    } catch (...) {
        try {
            db_.exec("ROLLBACK");
        } catch (const SqliteError&) {
        }
        throw;
    }
}

void SqlSession::executeBatch(const std::string& sql, ResultSink& sink) {
    sink_ = &sink;
    try {
        runScope(sql, false, {});
    } catch (const BatchAbort&) {
    }
    sink_ = nullptr;
}

std::vector<Variable> SqlSession::declareParameters(const std::string& declarations) {
    std::vector<Variable> variables;
    Parser parser(declarations);
    for (const auto& d : parser.parseDeclarations()) variables.push_back(Variable{d.name, d.type.type, Cell::null()});
    return variables;
}

std::optional<std::vector<Column>> SqlSession::describeParameterized(const std::string& statement,
                                                                    const std::string& declarations) {
    try {
        std::vector<Variable> variables = declareParameters(declarations);
        std::vector<Variable>* outer = variables_;
        variables_ = &variables;
        struct Restore {
            SqlSession* s;
            std::vector<Variable>* vars;
            ~Restore() { s->variables_ = vars; }
        } restore{this, outer};
        for (const auto& st : Parser(statement).parseBatch()) {
            if (st->kind != StatementKind::Select) continue;
            Compiler compiler(*this);
            CompiledSelect sel = compiler.select(*st->select, nullptr);
            if (!sel.assignVariables.empty() && !sel.assignVariables[0].empty()) continue;
            return sel.columns;
        }
    } catch (const std::exception&) {
        // Not describable now: the statement reports its error when it runs.
    }
    return std::nullopt;
}

namespace {

// A value the wire format can carry but the type cannot hold (a date after
// 9999-12-31, a time past midnight, a decimal wider than its precision) is
// refused as SQL Server refuses it, before the statement runs.
void checkParameterValue(const RpcParam& p, int number) {
    bool valid = true;
    if (auto* dt = std::get_if<DateTimeValue>(&p.value)) {
        const int64_t firstDay = daysFromCivil(1, 1, 1), lastDay = daysFromCivil(9999, 12, 31);
        switch (p.type.type) {
            case SqlType::Date:
            case SqlType::DateTime2:
                valid = dt->days >= firstDay && dt->days <= lastDay &&
                        dt->nanos100 < static_cast<uint64_t>(storage::kNanos100PerDay);
                break;
            case SqlType::Time:
                valid = dt->nanos100 < static_cast<uint64_t>(storage::kNanos100PerDay);
                break;
            case SqlType::DateTime:
                valid = dt->days >= daysFromCivil(1753, 1, 1) && dt->days <= lastDay &&
                        dt->ticks300 < static_cast<uint32_t>(storage::kTicksPerDay);
                break;
            case SqlType::SmallDateTime:
                valid = dt->days >= 0 && dt->days <= daysFromCivil(2079, 6, 6) &&
                        dt->ticks300 < static_cast<uint32_t>(storage::kTicksPerDay);
                break;
            default:
                break;
        }
    } else if (auto* d = std::get_if<Decimal>(&p.value)) {
        if (p.type.type == SqlType::Decimal || p.type.type == SqlType::Numeric) {
            __int128 magnitude = d->unscaled < 0 ? -d->unscaled : d->unscaled;
            __int128 limit = 1;
            for (int k = 0; k < p.type.precision && k < 38; ++k) limit *= 10;
            valid = p.type.precision >= 1 && p.type.precision <= 38 && p.type.scale <= p.type.precision &&
                    magnitude < limit;
        }
    }
    if (valid) return;
    throw SqlError::make(8023, 1, 16,
                         "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is "
                         "incorrect. Parameter " + std::to_string(number) + " (\"" + p.name +
                             "\"): The supplied value is not a valid instance of data type " +
                             storage::typeName(p.type.type) +
                             ". Check the source data for invalid values. An example of an invalid value is data of "
                             "numeric type with scale greater than precision.",
                         ErrorEffect::Batch);
}

}  // namespace

void SqlSession::executeParameterized(const std::string& statement, const std::string& declarations,
                                      const std::vector<RpcParam>& values, ResultSink& sink) {
    sink_ = &sink;
    std::vector<Variable> variables;
    try {
        variables = declareParameters(declarations);
        for (size_t k = 0; k < variables.size() && k < values.size(); ++k) {
            const RpcParam& p = values[k];
            // Numbered as in sp_executesql's list, where the statement and the declarations come first.
            checkParameterValue(p, static_cast<int>(k) + 3);
            variables[k].value = convertCell(cellFromValue(p.value, p.type), p.type, variables[k].type, ConvertMode::Assign);
        }
    } catch (const SqlError& e) {
        inProc_ = true;
        report(e, 1);
        sink_ = nullptr;
        return;
    } catch (const std::exception& e) {
        inProc_ = true;
        report(errors::internalFailure(e), 1);
        sink_ = nullptr;
        return;
    }
    try {
        runScope(statement, true, std::move(variables));
    } catch (const BatchAbort&) {
    }
    sink_ = nullptr;
}

void SqlSession::runScope(const std::string& text, bool inProc, std::vector<Variable> variables) {
    bool outerProc = inProc_;
    std::vector<Variable>* outerVariables = variables_;
    inProc_ = inProc;
    variables_ = &variables;
    struct Restore {
        SqlSession* s;
        bool proc;
        std::vector<Variable>* vars;
        ~Restore() {
            s->inProc_ = proc;
            s->variables_ = vars;
        }
    } restore{this, outerProc, outerVariables};
    std::vector<StatementPtr> statements;
    try {
        statements = Parser(text).parseBatch();
    } catch (const SqlError& e) {
        report(e, e.message().line);
        return;
    } catch (const std::exception& e) {
        report(errors::internalFailure(e), 1);
        return;
    }
    try {
        for (const auto& st : statements) {
            if (sink_->cancelRequested()) return;
            execute(*st);
        }
    } catch (const ScopeAbort&) {
    }
}

void SqlSession::done(int64_t rows) {
    rowcount_ = rows;
    sink_->statementDone(static_cast<uint64_t>(rows), !noCount_, false, inProc_);
}

void SqlSession::report(SqlError error, int line) {
    ServerMessage m = error.message();
    if (m.line <= 0) m.line = line;
    lastError_ = m.number;
    sink_->message(m);
    if (error.terminatedInfo()) {
        ServerMessage info = errors::statementTerminated();
        info.line = m.line;
        sink_->message(info);
    }
    sink_->statementDone(0, false, true, inProc_);
}

namespace {

// What SQL Server says for each way the storage can fail; no text of SQLite's reaches a client.
SqlError storageFailure(const SqliteError& error) {
    const std::string what = error.what();
    const int primary = error.code() & 0xFF;
    auto has = [&](const char* part) { return what.find(part) != std::string::npos; };
    if (has("parser stack overflow") || has("Expression tree is too large")) return errors::nestedTooDeeply(0);
    if (has("too many terms in compound SELECT") || has("too many SQL variables") || has("too many columns") ||
        has("too many arguments"))
        return errors::outOfResources();
    switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return SqlError::make(1222, 56, 16, "Lock request time out period exceeded.", ErrorEffect::Statement);
        case SQLITE_NOMEM:
            return SqlError::make(701, 123, 17,
                                  "There is insufficient system memory in resource pool 'default' to run this query.",
                                  ErrorEffect::Statement);
        case SQLITE_TOOBIG:
            return SqlError::make(7119, 1, 16,
                                  "Attempting to grow LOB beyond maximum allowed size of 2,147,483,647 bytes.",
                                  ErrorEffect::Statement);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return SqlError::make(824, 2, 24,
                                  "SQL Server detected a logical consistency-based I/O error: incorrect checksum. It "
                                  "occurred during a read of a page in the database's data file. Additional messages in "
                                  "the SQL Server error log or operating system error log may provide more detail. This "
                                  "is a severe error condition that threatens database integrity and must be corrected "
                                  "immediately. Complete a full database consistency check (DBCC CHECKDB). This error "
                                  "can be caused by many factors; for more information, see SQL Server Books Online.",
                                  ErrorEffect::Batch);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
            return SqlError::make(823, 2, 24,
                                  "The operating system returned error 1117(The request could not be performed because "
                                  "of an I/O device error.) to SQL Server during a read or write in the database's data "
                                  "file. Additional messages in the SQL Server error log and operating system error log "
                                  "may provide more detail. This is a severe system-level error condition that "
                                  "threatens database integrity and must be corrected immediately. Complete a full "
                                  "database consistency check (DBCC CHECKDB). This error can be caused by many factors; "
                                  "for more information, see SQL Server Books Online.",
                                  ErrorEffect::Batch);
        case SQLITE_READONLY:
            return SqlError::make(3906, 1, 16, "Failed to update database because the database is read-only.",
                                  ErrorEffect::Statement);
        case SQLITE_CONSTRAINT:
            return SqlError::make(547, 0, 16, "The statement conflicted with a constraint.", ErrorEffect::Statement,
                                  0, true);
        default:
            return errors::internalFailure();
    }
}

}  // namespace

SqlError SqlSession::translate(const SqliteError& error, const Statement& st) {
    if (functions_.pendingError) {
        SqlError e = *functions_.pendingError;
        functions_.pendingError.reset();
        return e;
    }
    const std::string what = error.what();
    if (error.code() == SQLITE_CONSTRAINT_NOTNULL) {
        std::string column = what.substr(what.rfind('.') + 1);
        ResolvedTable table = resolveTable(st.target);
        for (const auto& c : table.def.columns)
            if (storage::equalText(c.column.name, column)) column = c.column.name;
        return errors::nullNotAllowed(column, displayName(table),
                                      st.kind == StatementKind::Update ? "UPDATE" : "INSERT");
    }
    if (error.code() == SQLITE_CONSTRAINT_PRIMARYKEY || error.code() == SQLITE_CONSTRAINT_UNIQUE)
        return errors::duplicateKey(st.target.name);
    int primary = error.code() & 0xFF;
    // A write refused for want of space, or because the file may grow no larger, is a full disk too.
    if (primary == SQLITE_IOERR && (error.systemErrno() == ENOSPC || error.systemErrno() == EFBIG))
        primary = SQLITE_FULL;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return SqlError::make(1222, 56, 16, "Lock request time out period exceeded.", ErrorEffect::Statement);
    if (primary == SQLITE_FULL && st.kind == StatementKind::Transaction) {
        // The disk filled while the log was written. Assumption: the reason named is 'NOTHING', as nothing
        // holds the log back; the disk itself is full.
        return SqlError::make(9002, 2, 17,
                              "The transaction log for database '" + currentDatabase() + "' is full due to 'NOTHING'.",
                              ErrorEffect::Statement);
    }
    if (primary == SQLITE_FULL) {
        std::string object = st.target.name.empty() ? "sys.sysobjvalues" : "dbo." + st.target.name;
        return SqlError::make(1105, 2, 17,
                              "Could not allocate space for object '" + object + "' in database '" + currentDatabase() +
                                  "' because the 'PRIMARY' filegroup is full due to lack of storage space or database "
                                  "files reaching the maximum allowed size. Note that UNLIMITED files are still limited "
                                  "to 16TB. Create the necessary space by dropping objects in the filegroup, adding "
                                  "additional files to the filegroup, or setting autogrowth on for existing files in "
                                  "the filegroup.",
                              ErrorEffect::Statement, 0, true);
    }
    return storageFailure(error);
}


void SqlSession::execute(const Statement& st) {
    statementLine_ = st.line;
    functions_.pendingError.reset();
    try {
        dispatch(st);
        return;
    } catch (const SqlError& e) {
        report(e, st.line);
        if (e.effect() == ErrorEffect::Scope) throw ScopeAbort{};
        if (e.effect() == ErrorEffect::Batch) throw BatchAbort{};
    } catch (const SqliteError& e) {
        if (e.code() == SQLITE_INTERRUPT && sink_->cancelRequested()) {
            // Cancelled: the statement's changes are rolled back and the batch ends without a message.
            throw BatchAbort{};
        }
        SqlError translated = [&] {
            try {
                return translate(e, st);
            } catch (const SqlError& inner) {
                return inner;
            }
        }();
        report(translated, st.line);
        if (translated.effect() == ErrorEffect::Scope) throw ScopeAbort{};
        if (translated.effect() == ErrorEffect::Batch) throw BatchAbort{};
    } catch (const std::exception& e) {
        // A fault of the stand-in itself: the statement fails, the session goes on.
        report(errors::internalFailure(e), st.line);
    }
}

void SqlSession::dispatch(const Statement& st) {
    switch (st.kind) {
        case StatementKind::Select: return runSelect(st);
        case StatementKind::Insert: return runInsert(st);
        case StatementKind::Update: return runUpdate(st);
        case StatementKind::Delete: return runDelete(st);
        case StatementKind::Declare: return runDeclare(st);
        case StatementKind::SetVariable: return runSetVariable(st);
        case StatementKind::SetIdentityInsert: return runSetIdentityInsert(st);
        case StatementKind::SetOption:
            if (st.name == "NOCOUNT") noCount_ = st.on;
            return;
        case StatementKind::Transaction:
            return runTransaction(st);
        case StatementKind::If: {
            Compiler compiler(*this);
            std::string sql = compiler.condition(st.expr, nullptr);
            Cell truth = evaluateNow("CASE WHEN " + sql + " THEN 1 ELSE 0 END", compiler.params());
            if (truth.i == 1) {
                execute(*st.body[0]);
            } else if (st.body.size() > 1) {
                execute(*st.body[1]);
            }
            return;
        }
        case StatementKind::Block:
            for (const auto& inner : st.body) execute(*inner);
            return;
        case StatementKind::Exec: return runExec(st);
        case StatementKind::ExecProcedure: return runExecProcedure(st);
        case StatementKind::Print: {
            Compiler compiler(*this);
            TypeInfo text = storage::defaultTypeInfo(SqlType::NVarChar);
            text.length = 4000;
            Cell value = evaluate(compiler, compiler.convert(compiler.expression(st.expr, nullptr), text,
                                                             ConvertMode::Assign));
            ServerMessage m;
            m.number = 0;
            m.state = 1;
            m.severity = 0;
            m.text = value.isNull() ? "" : value.s;
            m.line = st.line;
            sink_->message(m);
            return;
        }
        case StatementKind::CreateTable: return runCreateTable(st);
        case StatementKind::DropTable: return runDropTable(st);
        case StatementKind::CreateDatabase: return runCreateDatabase(st);
        case StatementKind::DropDatabase: return runDropDatabase(st);
        case StatementKind::Use: return runUse(st);
        case StatementKind::BackupDatabase: return runBackupDatabase(st);
        case StatementKind::RestoreFileList: return runRestoreFileList(st);
        case StatementKind::RestoreHeaderOnly: return runRestoreHeaderOnly(st);
        case StatementKind::RestoreDatabase: return runRestoreDatabase(st);
        case StatementKind::Kill: return runKill(st);
    }
}

void SqlSession::runDeclare(const Statement& st) {
    for (const auto& d : st.declarations) {
        if (variable(d.name)) throw errors::alreadyDeclared(d.name);
        variables_->push_back(Variable{d.name, d.type.type, Cell::null()});
        if (d.initial) {
            Compiler compiler(*this);
            Compiled value = compiler.expression(d.initial, nullptr);
            assign(variables_->back(), value, compiler);
        }
    }
}

void SqlSession::runSetVariable(const Statement& st) {
    Variable* v = variable(st.variable);
    if (!v) throw errors::mustDeclare(st.variable);
    Compiler compiler(*this);
    Compiled value = compiler.expression(st.expr, nullptr);
    if (value.isBool) throw errors::syntaxNear("=", false, st.line);
    assign(*v, value, compiler);
}

void SqlSession::runExec(const Statement& st) {
    Compiler compiler(*this);
    TypeInfo text = storage::defaultTypeInfo(SqlType::NVarChar);
    text.length = -1;
    Cell sql = evaluate(compiler, compiler.convert(compiler.expression(st.expr, nullptr), text, ConvertMode::Assign));
    if (sql.isNull() || sql.s.empty()) return;
    // Dynamic SQL is its own batch: own variables, errors that end it end only it,
    // except those that end the whole batch.
    runScope(sql.s, true, {});
}

// sp_executesql written into a batch: EXEC sp_executesql N'stmt', N'@P1 int', 42.
void SqlSession::runExecProcedure(const Statement& st) {
    if (!storage::equalText(st.name, "sp_executesql"))
        throw SqlError::make(2812, 62, 16, "Could not find stored procedure '" + st.name + "'.", ErrorEffect::Statement);
    if (st.arguments.empty())
        throw SqlError::make(201, 4, 16,
                             "Procedure or function 'sp_executesql' expects parameter '@statement', which was not "
                             "supplied.",
                             ErrorEffect::Statement);
    TypeInfo text = storage::defaultTypeInfo(SqlType::NVarChar);
    text.length = -1;
    auto textOf = [&](const ExprPtr& e) {
        Compiler compiler(*this);
        Cell c = evaluate(compiler, compiler.convert(compiler.expression(e, nullptr), text, ConvertMode::Assign));
        return c.isNull() ? std::string() : c.s;
    };
    std::string statement = textOf(st.arguments[0].second);
    std::vector<Variable> parameters;
    if (st.arguments.size() > 1) parameters = declareParameters(textOf(st.arguments[1].second));
    for (size_t k = 2; k < st.arguments.size(); ++k) {
        const auto& [name, expr] = st.arguments[k];
        Variable* target = nullptr;
        if (name.empty()) {
            if (k - 2 < parameters.size()) target = &parameters[k - 2];
        } else {
            for (auto& p : parameters)
                if (storage::equalText(p.name, name)) target = &p;
        }
        if (!target)
            throw SqlError::make(8178, 1, 16,
                                 "The parameterized query '(" + (st.arguments.size() > 1 ? textOf(st.arguments[1].second) : "") +
                                     ")" + statement.substr(0, 40) + "' expects a parameter which was not supplied.",
                                 ErrorEffect::Statement);
        Compiler compiler(*this);
        Compiled value = compiler.expression(expr, nullptr);
        assign(*target, value, compiler);
    }
    runScope(statement, true, std::move(parameters));
}

void SqlSession::runUse(const Statement& st) {
    auto record = engine_.master().find(st.name);
    if (!record) throw errors::databaseMissing(st.name);
    std::string old = currentDatabase();
    dbid_ = record->dbid;
    engine_.sessionDatabaseChanged(spid_, dbid_);
    sink_->databaseChanged(record->name, old);
    ServerMessage m;
    m.number = 5701;
    m.state = 1;
    m.severity = 10;
    m.text = "Changed database context to '" + record->name + "'.";
    m.line = st.line;
    sink_->message(m);
}

void SqlSession::runTransaction(const Statement& st) {
    if (st.name == "BEGIN") {
        if (tranCount_ == 0) {
            // SQLite cannot attach inside a transaction: every database is attached before it begins.
            for (const auto& record : engine_.master().list()) attach(record.dbid);
            db_.exec("BEGIN");
        }
        ++tranCount_;
        return;
    }
    if (tranCount_ == 0) {
        bool commit = st.name == "COMMIT";
        throw SqlError::make(commit ? 3902 : 3903, 1, 16,
                             std::string("The ") + (commit ? "COMMIT" : "ROLLBACK") +
                                 " TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                             ErrorEffect::Statement);
    }
    if (st.name == "COMMIT") {
        if (--tranCount_ == 0) db_.exec("COMMIT");
        return;
    }
    tranCount_ = 0;
    db_.exec("ROLLBACK");
}

void SqlSession::runDropDatabase(const Statement& st) {
    if (tranCount_ > 0)
        throw SqlError::make(226, 6, 16, "DROP DATABASE statement not allowed within multi-statement transaction.",
                             ErrorEffect::Statement);
    auto record = engine_.master().find(st.name);
    if (!record || record->dbid == storage::Master::kMasterDbid) throw errors::cannotDrop("database", st.name, 1, 11);
    if (record->dbid == dbid_ || engine_.databaseInUse(record->dbid, spid_))
        throw SqlError::make(3702, 4, 16, "Cannot drop database \"" + record->name + "\" because it is currently in use.",
                             ErrorEffect::Statement);
    detachAll();
    if (identityInsert_ && identityInsert_->dbid == record->dbid) identityInsert_.reset();
    engine_.master().drop(record->dbid);
}

}  // namespace standin::sql
