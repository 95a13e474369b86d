// Helpers for the fixture tests through the stand-in: the copy statements of
// the migration for fixture tables, sent as the run sends them.
#pragma once

#include "tools/Fixture.h"
#include "tools/OdbcSession.h"

#include "migration/StatementTexts.h"

#include <string>

namespace fixtures::copying {

// The customer table that a target table is copied from, or null.
inline const CustomerTable* SourceOf(const Fixture& fixture, const TableDef& target)
{
    for (const auto& customer : fixture.customer)
        if (SameNameIgnoringCase(customer.def.name, target.name))
            return &customer;
    return nullptr;
}

// Copies one table with the migration's copy statement, its presence lookup
// done as `match` says. Throws OdbcError when the server refuses it.
inline void CopyTable(OdbcSession& session, const std::string& targetDatabase, const std::string& sourceDatabase,
                      const TableDef& target, const TableDef& source, bool ignoringCase)
{
    std::vector<migration::TargetColumn> columns;
    for (const auto& column : target.columns) {
        const bool present = ignoringCase ? source.FindColumnIgnoringCase(column.name) != nullptr
                                          : source.FindColumnExact(column.name) != nullptr;
        columns.push_back({column.name, TypeCode(column.type), column.computed.has_value(), present});
    }
    std::string batch;
    for (const auto& line : migration::CopyStatementLines(targetDatabase, sourceDatabase, target.name,
                                                          target.IdentityColumn() != nullptr, columns))
        batch += line + "\r\n";
    session.Execute(batch);
}

}  // namespace fixtures::copying
