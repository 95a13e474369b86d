// The statements that read and write tables.
#include <algorithm>

#include "ColumnTypes.h"
#include "SqlSession.h"
#include "SqliteEngine.h"
#include "Tables.h"
#include "Text.h"

namespace standin::sql {

using storage::quoteIdentifier;

void SqlSession::runSelect(const Statement& st) {
    Compiler compiler(*this);
    CompiledSelect sel = compiler.select(*st.select, nullptr);
    auto statement = db_.prepare(sel.sql);
    const auto& params = compiler.params();
    for (size_t k = 0; k < params.size(); ++k) bindCell(statement.handle(), static_cast<int>(k) + 1, params[k]);
    bool assigns = !sel.assignVariables.empty() && !sel.assignVariables[0].empty();
    if (assigns) {
        int64_t rows = 0;
        while (statement.step()) {
            ++rows;
            for (size_t c = 0; c < sel.columns.size(); ++c)
                if (Variable* v = variable(sel.assignVariables[c])) v->value = columnCell(statement.handle(), static_cast<int>(c));
        }
        rowcount_ = rows;
        return;
    }
    sink_->beginRows(sel.columns);
    int64_t rows = 0;
    std::vector<Value> values(sel.columns.size());
    while (statement.step()) {
        for (size_t c = 0; c < sel.columns.size(); ++c)
            values[c] = valueOf(columnCell(statement.handle(), static_cast<int>(c)), sel.columns[c].type);
        sink_->row(values);
        ++rows;
        if (sink_->cancelRequested()) break;
    }
    done(rows);
}

void SqlSession::runInsert(const Statement& st) {
    ResolvedTable table = resolveTable(st.target);
    if (table.def.system)
        throw SqlError::make(259, 1, 16, "Ad hoc updates to system catalogs are not allowed.", ErrorEffect::Statement);
    const auto& columns = table.def.columns;
    int identity = table.def.identityIndex();
    bool identityOn = identityInsert_ && identityInsert_->dbid == table.dbid &&
                      identityInsert_->objectId == table.def.objectId;
    std::vector<int> targets;
    if (st.hasColumnList) {
        for (const auto& name : st.columns) {
            auto it = std::find_if(columns.begin(), columns.end(),
                                   [&target = name](const storage::ColumnDef& c) {
                                   // Named again: clang 14 cannot capture a structured binding.
                                   return storage::equalText(c.column.name, target);
                               });
            if (it == columns.end()) throw errors::invalidColumn(name);
            int index = static_cast<int>(it - columns.begin());
            if (std::find(targets.begin(), targets.end(), index) != targets.end())
                throw SqlError::make(264, 1, 16,
                                     "The column name '" + it->column.name +
                                         "' is specified more than once in the SET clause or column list of an INSERT. "
                                         "A column cannot be assigned more than one value in the same clause. Modify "
                                         "the clause to make sure that a column is updated only once. If this "
                                         "statement updates or inserts columns into a view, column aliasing can "
                                         "conceal the duplication in your code.",
                                     ErrorEffect::Scope);
            if (it->column.computed) throw errors::computedColumn(it->column.name);
            targets.push_back(index);
        }
    } else {
        for (size_t k = 0; k < columns.size(); ++k) {
            if (columns[k].column.computed) continue;
            if (static_cast<int>(k) == identity) {
                if (identityOn && !st.defaultValues) throw errors::identityNeedsColumnList(st.target.written);
                continue;
            }
            targets.push_back(static_cast<int>(k));
        }
    }
    bool identityGiven = identity >= 0 && std::find(targets.begin(), targets.end(), identity) != targets.end();
    if (identityGiven && !identityOn) throw errors::identityInsertOff(table.def.name);
    if (identity >= 0 && identityOn && !identityGiven) throw errors::identityValueMissing(table.def.name);

    Compiler compiler(*this);
    auto stored = [&](const Compiled& value, int index) {
        std::string sql = compiler.convert(value, columns[static_cast<size_t>(index)].column.type, ConvertMode::Store).sql;
        // Explicit identity values are watched on their way in: the current value moves past them.
        return index == identity ? "tsql_identity_seen(" + sql + ")" : sql;
    };
    bool generate = identity >= 0 && !identityGiven;
    std::string list;
    for (int index : targets) list += (list.empty() ? "" : ", ") + quoteIdentifier(columns[static_cast<size_t>(index)].column.name);
    if (generate) list += (list.empty() ? "" : ", ") + quoteIdentifier(columns[static_cast<size_t>(identity)].column.name);
    std::string sql = "INSERT INTO " + table.sqlName();
    if (st.defaultValues) {
        sql += generate ? " (" + list + ") VALUES (tsql_identity())" : " DEFAULT VALUES";
    } else if (!st.values.empty()) {
        sql += " (" + list + ") VALUES ";
        for (size_t r = 0; r < st.values.size(); ++r) {
            const auto& row = st.values[r];
            if (row.size() != targets.size()) {
                if (!st.hasColumnList) throw errors::columnCountMismatch();
                throw errors::insertListCount(true, targets.size() > row.size());
            }
            sql += r ? ", (" : "(";
            for (size_t k = 0; k < row.size(); ++k) {
                Compiled value = compiler.expression(row[k], nullptr);
                sql += (k ? ", " : "") + stored(value, targets[k]);
            }
            if (generate) sql += std::string(row.empty() ? "" : ", ") + "tsql_identity()";
            sql += ")";
        }
    } else {
        CompiledSelect source = compiler.select(*st.select, nullptr);
        if (source.columns.size() != targets.size()) {
            if (!st.hasColumnList) throw errors::columnCountMismatch();
            throw errors::insertListCount(false, targets.size() > source.columns.size());
        }
        // Each row is converted to the target columns' types inside SQLite on its way in,
        // without passing through here.
        bool direct = !source.distinct && !source.aggregate;
        std::string items;
        for (size_t k = 0; k < targets.size(); ++k) {
            Compiled item = source.items[k];
            if (!direct) {
                item.sql = "\"c" + std::to_string(k) + "\"";
                item.constant.reset();
            }
            items += (k ? ", " : "") + stored(item, targets[k]);
        }
        if (generate) items += std::string(items.empty() ? "" : ", ") + "tsql_identity()";
        sql += " (" + list + ") SELECT " + items + (direct ? source.tail : " FROM (" + source.sql + ")");
    }
    const storage::ColumnDef* identityColumn = identity >= 0 ? &columns[static_cast<size_t>(identity)] : nullptr;
    functions_.identityMax.reset();
    functions_.identityMin.reset();
    int64_t changes = 0;
    transaction([&] {
        // Read under the write lock: another session may have inserted since the table was looked up.
        auto current = storage::loadIdentityCurrent(db_, table.schema, table.def.objectId);
        if (generate) {
            functions_.identityIncrement = identityColumn->increment;
            functions_.identityNext = current ? *current + identityColumn->increment : identityColumn->seed;
            functions_.identityCount = 0;
        }
        auto statement = db_.prepare(sql);
        step(statement, compiler.params());
        changes = db_.changes();
        if (generate && functions_.identityCount > 0) {
            int64_t last = functions_.identityNext - identityColumn->increment;
            storage::saveIdentityCurrent(db_, table.schema, table.def.objectId, last);
            lastIdentity_ = last;
        }
        bool up = identityGiven && identityColumn->increment > 0;
        auto extreme = up ? functions_.identityMax : functions_.identityMin;
        if (identityGiven && changes > 0 && extreme) {
            // The current identity value moves past explicit values in the direction of the increment.
            lastIdentity_ = *extreme;
            if (!current || (up ? *extreme > *current : *extreme < *current))
                storage::saveIdentityCurrent(db_, table.schema, table.def.objectId, *extreme);
        }
    });
    done(changes);
}

void SqlSession::runUpdate(const Statement& st) {
    ResolvedTable table = resolveTable(st.target);
    if (table.def.system)
        throw SqlError::make(259, 1, 16, "Ad hoc updates to system catalogs are not allowed.", ErrorEffect::Statement);
    Compiler compiler(*this);
    auto scope = compiler.tableScope(table, "", st.target.name, nullptr);
    std::string sets;
    for (const auto& [name, expr] : st.assignments) {
        auto it = std::find_if(table.def.columns.begin(), table.def.columns.end(),
                               [&target = name](const storage::ColumnDef& c) {
                                   // Named again: clang 14 cannot capture a structured binding.
                                   return storage::equalText(c.column.name, target);
                               });
        if (it == table.def.columns.end()) throw errors::invalidColumn(name);
        if (it->column.computed) throw errors::computedColumn(it->column.name);
        if (it->column.identity) throw errors::identityUpdate(it->column.name);
        Compiled value = compiler.expression(expr, scope.get());
        sets += (sets.empty() ? "" : ", ") + quoteIdentifier(it->column.name) + " = " +
                compiler.convert(value, it->column.type, ConvertMode::Store).sql;
    }
    std::string sql = "UPDATE " + table.sqlName() + " SET " + sets;
    if (st.where) sql += " WHERE " + compiler.condition(st.where, scope.get());
    int64_t changes = 0;
    transaction([&] {
        auto statement = db_.prepare(sql);
        step(statement, compiler.params());
        changes = db_.changes();
    });
    done(changes);
}

void SqlSession::runDelete(const Statement& st) {
    ResolvedTable table = resolveTable(st.target);
    if (table.def.system)
        throw SqlError::make(259, 1, 16, "Ad hoc updates to system catalogs are not allowed.", ErrorEffect::Statement);
    Compiler compiler(*this);
    auto scope = compiler.tableScope(table, "", st.target.name, nullptr);
    std::string sql = "DELETE FROM " + table.sqlName();
    if (st.where) sql += " WHERE " + compiler.condition(st.where, scope.get());
    int64_t changes = 0;
    transaction([&] {
        auto statement = db_.prepare(sql);
        step(statement, compiler.params());
        changes = db_.changes();
    });
    done(changes);
}

void SqlSession::runSetIdentityInsert(const Statement& st) {
    ResolvedTable table;
    try {
        table = resolveTable(st.target);
    } catch (const SqlError&) {
        throw errors::objectNotFound(st.target.written);
    }
    if (table.def.identityIndex() < 0) throw errors::noIdentityProperty(st.target.written);
    bool same = identityInsert_ && identityInsert_->dbid == table.dbid && identityInsert_->objectId == table.def.objectId;
    if (!st.on) {
        if (same) identityInsert_.reset();
        return;
    }
    if (identityInsert_ && !same) throw errors::identityInsertAlreadyOn(identityInsert_->fullName, st.target.written);
    identityInsert_ = IdentityInsert{table.dbid, table.def.objectId, displayName(table)};
}

void SqlSession::runCreateTable(const Statement& st) {
    int dbid = dbid_;
    if (!st.target.database.empty()) {
        auto id = findDatabaseId(st.target.database);
        if (!id) throw errors::databaseMissing(st.target.database);
        dbid = *id;
    }
    std::string schema = attach(dbid);
    if (storage::loadTable(db_, schema, st.target.name, dbid == storage::Master::kMasterDbid))
        throw errors::tableExists(st.target.name);
    storage::TableDef def;
    def.name = st.target.name;
    int identities = 0;
    for (size_t k = 0; k < st.columnDecls.size(); ++k)
        for (size_t j = 0; j < k; ++j)
            if (storage::equalText(st.columnDecls[j].name, st.columnDecls[k].name))
                throw SqlError::make(2705, 3, 16,
                                     "Column names in each table must be unique. Column name '" +
                                         st.columnDecls[k].name + "' in table '" + st.target.name +
                                         "' is specified more than once.",
                                     ErrorEffect::Statement);
    for (const auto& decl : st.columnDecls) {
        storage::ColumnDef c;
        c.column.name = decl.name;
        bool inKey = decl.primaryKey ||
                     std::any_of(st.primaryKey.begin(), st.primaryKey.end(),
                                 [&](const std::string& k) { return storage::equalText(k, decl.name); });
        c.column.type = decl.type.type;
        c.column.identity = decl.identity;
        c.column.nullable = decl.nullable.value_or(!(decl.identity || inKey));
        if (decl.identity) {
            identities += 1;
            if (!storage::isExactNumeric(c.column.type.type) || c.column.type.type == SqlType::Bit ||
                c.column.type.type == SqlType::Money || c.column.type.type == SqlType::SmallMoney ||
                c.column.type.scale != 0)
                throw SqlError::make(2749, 2, 16,
                                     "Identity column '" + decl.name +
                                         "' must be of data type int, bigint, smallint, tinyint, or decimal or "
                                         "numeric with a scale of 0, and constrained to be nonnullable.",
                                     ErrorEffect::Statement);
            c.seed = decl.seed;
            c.increment = decl.increment;
        }
        c.computedSql = decl.computedText;
        c.defaultSql = decl.defaultText;
        c.column.computed = decl.computed != nullptr;
        def.columns.push_back(std::move(c));
    }
    if (identities > 1)
        throw SqlError::make(2744, 2, 16,
                             "Multiple identity columns specified for table '" + st.target.name +
                                 "'. Only one identity column per table is allowed.",
                             ErrorEffect::Statement);
    // Computed columns become SQLite generated columns over the stored ones.
    ResolvedTable self{"", dbid, "", def};
    self.def.columns.erase(std::remove_if(self.def.columns.begin(), self.def.columns.end(),
                                          [](const storage::ColumnDef& c) { return c.column.computed; }),
                           self.def.columns.end());
    std::string body;
    for (size_t k = 0; k < def.columns.size(); ++k) {
        auto& c = def.columns[k];
        const auto& decl = st.columnDecls[k];
        std::string sqlColumn = quoteIdentifier(c.column.name) + " ";
        if (decl.computed) {
            Compiler compiler(*this);
            auto scope = compiler.tableScope(self, "", "", nullptr);
            Compiled value = compiler.expression(decl.computed, scope.get());
            if (!compiler.params().empty() || value.aggregate || value.isBool)
                throw errors::syntaxNear(decl.computedText, false, st.line);
            c.column.type = value.isNull ? storage::defaultTypeInfo(SqlType::Int) : value.type;
            c.column.nullable = true;
            sqlColumn += storage::storageDeclaration(c.column.type.type) + " GENERATED ALWAYS AS (" + value.sql + ") VIRTUAL";
        } else {
            sqlColumn += storage::storageDeclaration(c.column.type.type);
            if (!c.column.nullable) sqlColumn += " NOT NULL";
            if (decl.defaultValue) {
                Compiler compiler(*this);
                Compiled value = compiler.convert(compiler.expression(decl.defaultValue, nullptr), c.column.type,
                                                  ConvertMode::Store);
                if (value.constant) {
                    sqlColumn += " DEFAULT " + cellLiteral(*value.constant);
                } else {
                    // getdate(), newid() and the like: SQLite evaluates them for each row it fills.
                    if (!compiler.params().empty() || !value.columnFree)
                        throw errors::notSupported("DEFAULT values that use variables or columns", st.line);
                    sqlColumn += " DEFAULT (" + value.sql + ")";
                }
            }
        }
        body += (body.empty() ? "" : ", ") + sqlColumn;
    }
    std::vector<std::string> key = st.primaryKey;
    for (const auto& decl : st.columnDecls)
        if (decl.primaryKey) key.push_back(decl.name);
    if (!key.empty()) {
        body += ", PRIMARY KEY (";
        for (size_t k = 0; k < key.size(); ++k) {
            auto it = std::find_if(def.columns.begin(), def.columns.end(), [&](const storage::ColumnDef& c) {
                return storage::equalText(c.column.name, key[k]);
            });
            if (it == def.columns.end()) throw errors::invalidColumn(key[k]);
            body += (k ? ", " : "") + quoteIdentifier(it->column.name);
        }
        body += ")";
    }
    transaction([&] {
        db_.exec("CREATE TABLE " + schema + "." + quoteIdentifier(def.name) + " (" + body + ")");
        storage::storeTable(db_, schema, def, engine_.master().now());
    });
}

void SqlSession::runDropTable(const Statement& st) {
    ResolvedTable table;
    try {
        table = resolveTable(st.target);
    } catch (const SqlError&) {
        if (st.ifExists) return;
        throw errors::cannotDrop("table", st.target.written, 5, 11);
    }
    if (table.def.system) throw errors::cannotDrop("table", st.target.written, 5, 11);
    transaction([&] {
        db_.exec("DROP TABLE " + table.sqlName());
        storage::removeTable(db_, table.schema, table.def);
    });
    if (identityInsert_ && identityInsert_->dbid == table.dbid && identityInsert_->objectId == table.def.objectId)
        identityInsert_.reset();
}

}  // namespace standin::sql
