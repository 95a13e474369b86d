// The customer database: an older form of most catalogue tables (columns
// missing, extra, in other letter case or of an older type) and a few tables
// of its own.
#include "Fixture.h"
#include "Random.h"
#include "TableKinds.h"

#include <algorithm>
#include <string>

namespace fixtures {

namespace {

using T = ColumnType;

// A present column of these types is selected bare, so a NULL stays NULL.
bool KeepsNullWhenPresent(ColumnType type)
{
    return type == T::BigInt || type == T::DateTime || type == T::SmallDateTime || type == T::Image ||
           type == T::Timestamp;
}

// A missing column of these types is filled with NULL.
bool FilledWithNull(ColumnType type) { return type == T::Image || type == T::UniqueIdentifier; }

std::string OtherCase(const std::string& name, bool upper)
{
    std::string result = name;
    for (char& c : result) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// The type an older schema may have had for a column of the new one; the
// server widens every such value to the new type without loss.
bool OlderType(const ColumnDef& column, Random& random, ColumnDef& older)
{
    older = column;
    switch (column.type) {
    case T::SmallInt: older.type = T::TinyInt; return true;
    case T::Int: older.type = random.Percent(50) ? T::SmallInt : T::TinyInt; return true;
    case T::BigInt: older.type = T::Int; return true;
    case T::Money: older.type = T::SmallMoney; return true;
    case T::DateTime: older.type = T::SmallDateTime; return true;
    case T::Float: older.type = T::Real; return true;
    case T::VarChar:
        older.length = std::max(1, column.length / 2);
        return true;
    case T::NVarChar:
        older.type = random.Percent(50) ? T::VarChar : T::NVarChar;
        older.length = std::max(1, column.length / 2);
        return true;
    case T::Decimal:
    case T::Numeric:
        if (column.precision - 2 <= column.scale)
            return false;
        older.precision = column.precision - 2;
        return true;
    default: return false;
    }
}

ColumnDef Plain(std::string name, ColumnType type, int length = 0)
{
    ColumnDef column;
    column.name = std::move(name);
    column.type = type;
    column.length = length;
    return column;
}

// Columns of the old schema that the new one dropped.
std::vector<ColumnDef> SourceOnlyPool()
{
    return {Plain("OldCode", T::Int), Plain("Reserve1", T::NVarChar, 50), Plain("Reserve2", T::VarChar, 30),
            Plain("SyncFlag", T::Bit), Plain("OldDate", T::DateTime), Plain("SyncGuid", T::UniqueIdentifier),
            Plain("OldPrice", T::Money), Plain("TmpValue", T::Float), Plain("OldPic", T::Image),
            Plain("OldNote", T::NText), Plain("HashKey", T::Binary, 20), Plain("OldRef", T::BigInt),
            Plain("OldShortCode", T::Char, 3), Plain("OldLevel", T::TinyInt)};
}

TableDef OlderForm(const TableDef& target, Random& random)
{
    TableDef source;
    source.name = target.name;
    const bool isCompany = target.name == "PubCompanies";
    for (const auto& column : target.columns) {
        if (column.type == T::Timestamp)
            continue;  // new in this schema
        if (column.computed) {
            // The old schema stored the value; the new one computes it.
            if (random.Percent(50)) {
                ColumnDef stored = column;
                stored.computed.reset();
                stored.nullable = true;
                source.columns.push_back(stored);
            }
            continue;
        }
        if (column.identity) {
            source.columns.push_back(column);
            continue;
        }
        const bool taxColumn = isCompany && (column.name == "Tax_UniqueCode" || column.name == "Tax_PrivateKey");
        // A column the customer lacks gets a filler; NULL only where the new schema allows it.
        const bool mayBeMissing = column.nullable || !FilledWithNull(column.type);
        if (!taxColumn && mayBeMissing && random.Percent(12))
            continue;
        ColumnDef old = column;
        old.defaultLiteral.clear();
        if (!taxColumn && random.Percent(10)) {
            ColumnDef widened;
            if (OlderType(column, random, widened))
                old = widened;
        }
        if (!taxColumn && mayBeMissing && random.Percent(6))
            old.name = OtherCase(column.name, random.Percent(50));
        if (!column.nullable && KeepsNullWhenPresent(column.type))
            old.nullable = false;
        else
            old.nullable = random.Percent(85);
        if (!old.nullable && old.type == column.type && old.length == column.length)
            old.defaultLiteral = column.defaultLiteral;
        source.columns.push_back(old);
    }
    const auto pool = SourceOnlyPool();
    const int extras = static_cast<int>(random.Below(4));
    for (int e = 0; e < extras; ++e) {
        const ColumnDef& extra = pool[random.Below(pool.size())];
        if (target.FindColumnIgnoringCase(extra.name) == nullptr && source.FindColumnIgnoringCase(extra.name) == nullptr)
            source.columns.push_back(extra);
    }
    // The column order of the old schema plays no part in the copy.
    if (random.Percent(30) && source.columns.size() > 2) {
        const std::size_t first = source.columns.front().identity ? 1 : 0;
        for (std::size_t i = source.columns.size() - 1; i > first; --i)
            std::swap(source.columns[i], source.columns[first + random.Below(i - first + 1)]);
    }
    return source;
}

// Tables of the customer's database that the catalogue does not name.
std::vector<TableDef> OwnTables()
{
    auto table = [](std::string name, std::vector<ColumnDef> columns, bool identity) {
        TableDef def;
        def.name = std::move(name);
        if (identity) {
            ColumnDef id = Plain("Id", T::Int);
            id.identity = true;
            id.nullable = false;
            def.columns.push_back(id);
        }
        for (auto& column : columns)
            def.columns.push_back(std::move(column));
        return def;
    };
    return {
        table("FactorHDS_Archive1398", {Plain("DocNo", T::Int), Plain("DocDate", T::DateTime), Plain("SumPrice", T::Money),
                                        Plain("Description", T::NVarChar, 200)}, true),
        table("Tmp_ImportGoods", {Plain("GoodName", T::NVarChar, 150), Plain("BarCode", T::VarChar, 30),
                                  Plain("Price", T::Money)}, false),
        table("LogUserActions", {Plain("UserId", T::Int), Plain("ActionTime", T::DateTime), Plain("Action", T::NVarChar, 100),
                                 Plain("Computer", T::VarChar, 50)}, true),
        table("ErrorLog", {Plain("ErrTime", T::DateTime), Plain("ErrText", T::NText), Plain("ErrNo", T::Int)}, true),
        table("Temp_Report1", {Plain("Col1", T::NVarChar, 100), Plain("Col2", T::Float), Plain("Col3", T::Int)}, false),
        table("PubGoods_Backup", {Plain("GoodCode", T::Int), Plain("GoodName", T::NVarChar, 150),
                                  Plain("SalePrice", T::Money), Plain("Pic", T::Image)}, true),
        table("OldSmsQueue", {Plain("Mobile", T::VarChar, 15), Plain("Body", T::NVarChar, 300), Plain("Sent", T::Bit),
                              Plain("SendTime", T::SmallDateTime)}, true),
        table("Z_Test", {Plain("A", T::Int), Plain("B", T::Char, 5)}, false),
    };
}

// A table's share of the rows in a large fixture.
double RowWeight(TableKind kind)
{
    switch (kind) {
    case TableKind::Detail: return 12;
    case TableKind::Master: return 5;
    case TableKind::Finance: return 4;
    case TableKind::Person: return 3;
    case TableKind::Goods: return 3;
    case TableKind::AllTypes: return 2;
    case TableKind::General: return 1;
    case TableKind::Picture: return 0.5;
    case TableKind::Lookup: return 0.3;
    case TableKind::Setting: return 0.2;
    case TableKind::Company: return 0.01;
    }
    return 1;
}

constexpr uint64_t kMinimumRows = 3;

}  // namespace

std::vector<CustomerTable> CustomerTables(const FixtureOptions& options, const std::vector<TableDef>& newSchema)
{
    std::vector<CustomerTable> tables;
    for (std::size_t i = 0; i < newSchema.size(); ++i) {
        const TableDef& target = newSchema[i];
        Random random(Hash(options.seed, "customer:" + target.name));
        const TableKind kind = ClassifyTable(target.name);
        // The company and the all-types tables are always there; about a quarter of the rest is not.
        if (kind != TableKind::Company && kind != TableKind::AllTypes && random.Percent(25))
            continue;
        CustomerTable table;
        table.def = OlderForm(target, random);
        if (kind != TableKind::Company && random.Percent(3))
            table.def.name = OtherCase(target.name, true);
        table.newSchemaIndex = static_cast<int>(i);
        table.rowSeed = random.Next();
        tables.push_back(std::move(table));
    }
    for (auto& own : OwnTables()) {
        CustomerTable table;
        table.rowSeed = Hash(options.seed, "own:" + own.name);
        table.def = std::move(own);
        tables.push_back(std::move(table));
    }

    double totalWeight = 0;
    for (const auto& table : tables)
        totalWeight += RowWeight(ClassifyTable(table.def.name));
    for (auto& table : tables) {
        if (options.size.totalRows == 0) {
            table.rowCount = kMinimumRows + table.rowSeed % 3;
            continue;
        }
        const double share = RowWeight(ClassifyTable(table.def.name)) / totalWeight;
        table.rowCount = std::max(kMinimumRows, static_cast<uint64_t>(share * static_cast<double>(options.size.totalRows)));
    }
    return tables;
}

Fixture MakeFixture(const FixtureOptions& options)
{
    Fixture fixture;
    fixture.options = options;
    fixture.newSchema = NewSchemaTables(options);
    fixture.customer = CustomerTables(options, fixture.newSchema);
    return fixture;
}

uint64_t TotalCustomerRows(const Fixture& fixture)
{
    uint64_t total = 0;
    for (const auto& table : fixture.customer)
        total += table.rowCount;
    return total;
}

}  // namespace fixtures
