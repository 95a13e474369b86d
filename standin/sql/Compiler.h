// Turns resolved T-SQL expressions and queries into SQLite SQL text whose
// values follow SQL Server's types: every expression carries its T-SQL type,
// mixed types are converted by SQL Server's precedence, and conversions SQLite
// cannot do itself go through the functions of SqlFunctions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Ast.h"
#include "Cell.h"
#include "Convert.h"
#include "Tables.h"

namespace standin::sql {

struct Compiled {
    std::string sql;
    TypeInfo type;
    bool isNull = false;      // the bare NULL literal, which takes the type it meets
    bool isBool = false;      // a predicate
    std::optional<Cell> constant;  // a literal's value
    bool nullable = true;
    bool columnFree = true;   // no column reference: computable before the statement runs
    bool aggregate = false;
    std::string name;         // result column name of a plain column reference
    bool identity = false;
    bool computed = false;
};

struct ResolvedTable {
    std::string schema;    // the SQLite schema the database file is attached as
    int dbid = 0;
    std::string database;  // as the catalogue spells it
    storage::TableDef def;

    std::string sqlName() const;  // schema."name"
};

struct Variable {
    std::string name;
    TypeInfo type;
    Cell value;
};

// What the compiler needs from the session that runs the statement.
class CompileContext {
public:
    virtual ~CompileContext() = default;
    virtual ResolvedTable resolveTable(const ObjectName& name) = 0;
    virtual const Variable* findVariable(const std::string& name) = 0;
    // @@SPID, @@ROWCOUNT, ...; nullopt for an unknown name.
    virtual std::optional<std::pair<Cell, TypeInfo>> globalValue(const std::string& upperName) = 0;
    virtual int currentDbid() = 0;
    // Evaluates column-free SQL with the given parameters now (OBJECT_ID's argument).
    virtual Cell evaluateNow(const std::string& sql, const std::vector<Cell>& params) = 0;
    virtual std::optional<int64_t> objectId(const ObjectName& name) = 0;
};

struct Scope {
    struct Source {
        std::string alias;      // SQL alias; empty: columns are written bare
        std::string userAlias;  // alias as written, or empty
        ResolvedTable table;
    };
    Scope* outer = nullptr;
    std::vector<Source> sources;
};

struct CompiledSelect {
    std::string sql;
    std::vector<Column> columns;
    std::vector<std::string> assignVariables;  // SELECT @v = ...: one per column
    std::vector<bool> nullLiterals;            // the item is the bare NULL, which converts to any type
    // The parts, for callers that wrap each item (INSERT ... SELECT): SELECT [DISTINCT] items tail.
    std::vector<Compiled> items;
    std::string tail;
    bool distinct = false;
    bool aggregate = false;
    std::vector<std::shared_ptr<Scope>> scopes;
};

// Packs a type into one integer for the conversion function's arguments.
int64_t packType(const TypeInfo& type);
TypeInfo unpackType(int64_t packed);

class Compiler {
public:
    explicit Compiler(CompileContext& context) : context_(context) {}

    Compiled expression(const ExprPtr& expr, Scope* scope);
    // A condition (WHERE, IF): its SQL is a SQLite boolean.
    std::string condition(const ExprPtr& expr, Scope* scope);
    CompiledSelect select(const Select& select, Scope* outer);
    Compiled convert(const Compiled& value, const TypeInfo& to, ConvertMode mode, int style = 0);
    // A scope over one table, with or without a SQL alias.
    std::shared_ptr<Scope> tableScope(const ResolvedTable& table, const std::string& alias,
                                      const std::string& userAlias, Scope* outer);

    std::vector<Cell>& params() { return params_; }

private:
    Compiled literal(const Expr& e);
    Compiled column(const Expr& e, Scope* scope);
    Compiled binary(const Expr& e, Scope* scope);
    struct BinaryStep {
        Compiled value;
        bool plain = false;  // value.sql is (left op right) with the left operand unconverted
        std::string right;   // the right operand's SQL, as converted for the operator
    };
    BinaryStep binaryStep(const Compiled& a, const Compiled& b, const std::string& op);
    Compiled compare(const std::string& op, Compiled a, Compiled b);
    Compiled function(const Expr& e, Scope* scope);
    Compiled aggregate(const Expr& e, Scope* scope);
    Compiled caseExpr(const Expr& e, Scope* scope);
    CompiledSelect unionSelect(const Select& s, Scope* outer);
    Compiled parameter(const Cell& value, const TypeInfo& type);
    std::string boolSql(const Compiled& c);
    TypeInfo commonType(const Compiled& a, const Compiled& b);

    CompileContext& context_;
    std::vector<Cell> params_;
    int aliasCounter_ = 0;
};

}  // namespace standin::sql
