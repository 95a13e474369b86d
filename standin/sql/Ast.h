// The syntax tree of a T-SQL batch: statements and expressions as parsed,
// before names are resolved.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine.h"

namespace standin::sql {

struct Expr;
struct Select;
using ExprPtr = std::shared_ptr<Expr>;

// A one- to three-part object name. `written` is the name as written, without
// brackets (what SQL Server puts into 208 and 8106).
struct ObjectName {
    std::string database;  // empty: the current database
    std::string schema;
    std::string name;
    std::string written;
};

struct TypeDecl {
    TypeInfo type;
    bool explicitLength = false;
};

enum class ExprKind {
    Null, Integer, Decimal, Float, String, BinaryLiteral,
    Variable,    // @v
    Global,      // @@SPID, @@ROWCOUNT, ...
    Column,      // parts in `name`
    Unary,       // op: "-" "+" "~"
    Binary,      // op: + - * / %
    Compare,     // op: = <> < > <= >=
    And, Or, Not,
    IsNull,      // negated: IS NOT NULL
    Like,        // negated: NOT LIKE
    InList,      // negated: NOT IN
    InSelect,
    Exists,
    Between,
    Function,    // op: upper-case name; args
    Cast,        // args[0] AS type (CONVERT too; args[1] the style)
    Subquery,    // scalar (SELECT ...)
    Star,        // * inside COUNT(*)
    Case,        // args: [operand?] when/then pairs, else; see caseHasOperand/caseHasElse
};

struct Expr {
    ExprKind kind = ExprKind::Null;
    std::string text;   // literal text or decoded value, operator, function name, variable name
    bool unicode = false;  // N'...'
    std::vector<std::string> name;  // column name parts
    std::vector<ExprPtr> args;
    std::shared_ptr<Select> select;
    TypeDecl type;
    bool negated = false;
    bool distinct = false;
    bool caseHasOperand = false;
    bool caseHasElse = false;
    int line = 1;

    Expr() = default;
    Expr(const Expr&) = default;
    Expr(Expr&&) = default;
    Expr& operator=(const Expr&) = default;
    Expr& operator=(Expr&&) = default;
    // Takes a long chain of terms apart one node at a time instead of recursing once per term.
    ~Expr() {
        if (args.empty()) return;
        std::vector<ExprPtr> pending;
        auto detach = [&pending](std::vector<ExprPtr>& from) {
            for (auto& a : from)
                if (a && a.use_count() == 1) pending.push_back(std::move(a));
            from.clear();
        };
        detach(args);
        while (!pending.empty()) {
            ExprPtr last = std::move(pending.back());
            pending.pop_back();
            detach(last->args);
        }
    }
};

struct SelectItem {
    ExprPtr expr;       // null for *
    std::string alias;  // empty: none
    std::string starQualifier;
    std::string assignVariable;  // SELECT @v = expr
};

struct OrderItem {
    ExprPtr expr;
    bool descending = false;
};

struct TableRef {
    ObjectName object;
    std::string alias;
};

struct Select {
    ExprPtr top;
    bool distinct = false;
    std::vector<SelectItem> items;
    std::optional<TableRef> from;
    ExprPtr where;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    std::shared_ptr<Select> unionNext;  // UNION [ALL] SELECT ...; the head holds the ORDER BY of the whole
    bool unionAll = false;
    std::vector<OrderItem> orderBy;
    int line = 1;

    Select() = default;
    Select(const Select&) = default;
    Select(Select&&) = default;
    Select& operator=(const Select&) = default;
    Select& operator=(Select&&) = default;
    // Unlinks a long union one branch at a time instead of recursing once per branch.
    ~Select() {
        std::shared_ptr<Select> next = std::move(unionNext);
        while (next && next.use_count() == 1) {
            std::shared_ptr<Select> after = std::move(next->unionNext);
            next = std::move(after);
        }
    }
};

struct ColumnDecl {
    std::string name;
    TypeDecl type;
    std::optional<bool> nullable;
    bool identity = false;
    int64_t seed = 1;
    int64_t increment = 1;
    bool primaryKey = false;
    ExprPtr computed;
    std::string computedText;
    ExprPtr defaultValue;
    std::string defaultText;
};

struct Declaration {
    std::string name;
    TypeDecl type;
    ExprPtr initial;
};

// The file clauses of CREATE DATABASE, BACKUP and RESTORE.
struct DatabaseFileClause {
    std::string logicalName;
    std::string fileName;
    bool log = false;
};

struct DatabaseClauses {
    std::vector<DatabaseFileClause> files;                     // CREATE DATABASE ... ON (...) LOG ON (...)
    std::string disk;                                          // TO DISK = / FROM DISK =
    bool replaceMedia = false;                                 // BACKUP WITH INIT or FORMAT
    bool replace = false;                                      // RESTORE WITH REPLACE
    int fileNumber = 1;                                        // WITH FILE = n
    std::vector<std::pair<std::string, std::string>> moves;    // RESTORE WITH MOVE 'logical' TO 'path'
};

struct Statement;
using StatementPtr = std::shared_ptr<Statement>;

enum class StatementKind {
    Select, Insert, Update, Delete,
    Declare, SetVariable, SetIdentityInsert, SetOption,
    If, Block, Exec, ExecProcedure, Print,
    CreateTable, DropTable, CreateDatabase, DropDatabase, Use,
    BackupDatabase, RestoreDatabase, RestoreFileList, RestoreHeaderOnly, Kill,
    Transaction,  // BEGIN/COMMIT/ROLLBACK TRAN; name holds BEGIN, COMMIT or ROLLBACK
};

struct Statement {
    StatementKind kind = StatementKind::Select;
    int line = 1;
    std::shared_ptr<Select> select;  // SELECT, INSERT ... SELECT
    ObjectName target;               // INSERT/UPDATE/DELETE/CREATE/DROP/SET IDENTITY_INSERT
    std::vector<std::string> columns;                 // INSERT column list
    bool hasColumnList = false;
    std::vector<std::vector<ExprPtr>> values;         // INSERT VALUES rows
    bool defaultValues = false;
    std::vector<std::pair<std::string, ExprPtr>> assignments;  // UPDATE SET
    ExprPtr where;
    std::vector<Declaration> declarations;
    std::string variable;  // SET @v
    ExprPtr expr;          // SET @v = expr, IF condition, EXEC (expr), PRINT
    bool on = false;       // SET IDENTITY_INSERT ... ON
    std::vector<StatementPtr> body;  // BEGIN...END; IF: body[0] then, body[1] else (optional)
    std::vector<ColumnDecl> columnDecls;
    std::vector<std::string> primaryKey;
    std::string name;      // database name for CREATE/DROP DATABASE, USE, BACKUP and RESTORE; procedure of EXEC name
    std::shared_ptr<DatabaseClauses> database;  // CREATE DATABASE, BACKUP, RESTORE
    int64_t spid = 0;      // KILL
    std::vector<std::pair<std::string, ExprPtr>> arguments;  // EXEC name [@p =] value, ...
    bool ifExists = false;
};

}  // namespace standin::sql
