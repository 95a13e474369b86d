#include "migration/MigrationSteps.h"

#include "migration/Trimmed.h"

#include <vector>

namespace migration {

namespace {

void OpenForTable(db::TADOQuery& query, const std::string& database, const std::string& table)
{
    query.CloseRows();
    query.Parameters.ParameterByName("DBName").SetValue(database);
    query.Parameters.ParameterByName("TableName").SetValue(table);
    query.OpenRows();
}

// The target's columns in the order its column query returns them, each
// with whether the source has a column of that name.
std::vector<TargetColumn> TargetColumns(FormComponents& components)
{
    db::TADOQuery& target = components.QSelFieldDetailDestination;
    const ColumnDescriptionFields& fields = components.QSelFieldDetailDestinationFields;
    std::vector<TargetColumn> columns;
    target.MoveToFirst();
    while (!target.AtEnd()) {
        TargetColumn column;
        column.computed = fields.iscomputed.IntValue() != 0;
        if (!column.computed) {
            column.name = Trimmed(fields.name.TextValue());
            column.xtype = fields.xtype.IntValue();
            column.present = components.QSelFieldDetailSource.LocateRow("name", column.name);
        }
        columns.push_back(std::move(column));
        target.MoveToNext();
    }
    return columns;
}

}  // namespace

void CopyTable(FormComponents& components, RunWindow& window, const std::string& catalogueEntry,
               const std::string& sourceDatabase, const std::string& targetDatabase)
{
    const std::string table = Trimmed(catalogueEntry);
    if (table.empty())
        return;
    const std::string source = Trimmed(sourceDatabase);
    const std::string target = Trimmed(targetDatabase);

    OpenForTable(components.QSelTableInSourceDataBase, source, table);
    if (components.QSelTableInSourceDataBase.IsRowSetEmpty())
        return;
    OpenForTable(components.QSelFieldDetailSource, source, table);
    OpenForTable(components.QSelFieldDetailDestination, target, table);
    window.ColumnDescriptionsChanged();
    OpenForTable(components.QSelIdentity, target, table);
    const bool targetHasIdentity = !components.QSelIdentity.IsRowSetEmpty();

    const std::vector<TargetColumn> columns = TargetColumns(components);
    window.ColumnDescriptionsChanged();

    db::TADOQuery& insert = components.QInsert;
    SetStatementLines(insert, CopyStatementLines(target, source, table, targetHasIdentity, columns));
    window.ReplaceLogLines(insert.SQL.Lines());
    insert.ExecuteBatch();
}

}  // namespace migration
