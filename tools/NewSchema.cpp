// The new schema: every catalogue table with columns that suit its name.
#include "Fixture.h"
#include "Random.h"
#include "TableKinds.h"

#include "migration/TableCatalogue.h"

#include <string>
#include <utility>

namespace fixtures {

namespace {

ColumnDef Plain(std::string name, ColumnType type, bool nullable = true)
{
    ColumnDef column;
    column.name = std::move(name);
    column.type = type;
    column.nullable = nullable;
    return column;
}

ColumnDef Sized(std::string name, ColumnType type, int length, bool nullable = true)
{
    ColumnDef column = Plain(std::move(name), type, nullable);
    column.length = length;
    return column;
}

ColumnDef Exact(std::string name, ColumnType type, int precision, int scale, bool nullable = true)
{
    ColumnDef column = Plain(std::move(name), type, nullable);
    column.precision = precision;
    column.scale = scale;
    return column;
}

ColumnDef NotNullWithDefault(ColumnDef column, std::string literal)
{
    column.nullable = false;
    column.defaultLiteral = std::move(literal);
    return column;
}

ColumnDef Computed(std::string name, ColumnType type, int length, ComputedExpression::Op op, std::string left,
                   std::string right)
{
    ColumnDef column = Sized(std::move(name), type, length);
    column.computed = ComputedExpression{op, std::move(left), std::move(right)};
    return column;
}

ColumnDef IdentityColumn()
{
    ColumnDef column = Plain("Id", ColumnType::Int, false);
    column.identity = true;
    return column;
}

using Op = ComputedExpression::Op;
using T = ColumnType;

std::vector<ColumnDef> KindColumns(TableKind kind)
{
    switch (kind) {
    case TableKind::Company:
        return {Sized("CompanyName", T::NVarChar, 150, false), Sized("EconomicCode", T::VarChar, 20),
                Sized("NationalId", T::Char, 11), Sized("Address", T::NVarChar, 250), Sized("Tel", T::VarChar, 20),
                Plain("Logo", T::Image), Sized("Tax_UniqueCode", T::VarChar, 50), Sized("Tax_PrivateKey", T::VarChar, 2000),
                Sized("Tax_PublicKey", T::VarChar, 2000), Plain("RegisterDate", T::SmallDateTime),
                NotNullWithDefault(Plain("FiscalStart", T::DateTime), "'2020-03-20 00:00:00.000'")};
    case TableKind::AllTypes:
        return {Plain("F_TinyInt", T::TinyInt), Plain("F_SmallInt", T::SmallInt), Plain("F_Int", T::Int),
                Plain("F_BigInt", T::BigInt), Plain("F_Bit", T::Bit), Plain("F_Real", T::Real), Plain("F_Float", T::Float),
                Plain("F_Money", T::Money), Plain("F_SmallMoney", T::SmallMoney), Exact("F_Decimal", T::Decimal, 18, 4),
                Exact("F_Numeric", T::Numeric, 10, 2), Plain("F_DateTime", T::DateTime),
                Plain("F_SmallDateTime", T::SmallDateTime), Sized("F_Char", T::Char, 8), Sized("F_VarChar", T::VarChar, 40),
                Sized("F_NChar", T::NChar, 8), Sized("F_NVarChar", T::NVarChar, 40), Plain("F_Text", T::Text),
                Plain("F_NText", T::NText), Sized("F_Binary", T::Binary, 6), Plain("F_Image", T::Image),
                Plain("F_Guid", T::UniqueIdentifier)};
    case TableKind::Picture:
        return {Plain("OwnerId", T::Int, false), Plain("Pic", T::Image), Sized("PicTitle", T::NVarChar, 100),
                Sized("Checksum", T::Binary, 16), Plain("CreateTime", T::DateTime)};
    case TableKind::Master:
        return {Plain("DocNo", T::Int, false), Plain("DocDate", T::DateTime, false), Plain("PeopelId", T::Int),
                Plain("StockId", T::SmallInt), NotNullWithDefault(Plain("UserId", T::Int), "0"),
                NotNullWithDefault(Plain("SumPrice", T::Money), "0"), NotNullWithDefault(Plain("Discount", T::Money), "0"),
                Computed("NetPrice", T::Money, 0, Op::Subtract, "SumPrice", "Discount"),
                Sized("Description", T::NVarChar, 200), NotNullWithDefault(Plain("Status", T::TinyInt), "0"),
                NotNullWithDefault(Plain("IsFinal", T::Bit), "0"), Plain("CreateTime", T::DateTime),
                Plain("SerialNo", T::BigInt), Plain("RowGuid", T::UniqueIdentifier)};
    case TableKind::Detail:
        return {Plain("HDSId", T::Int, false), Plain("GoodId", T::Int, false), Plain("UnitId", T::SmallInt),
                Plain("Qty", T::Int, false), Plain("Fi", T::Money, false),
                Computed("Total", T::Money, 0, Op::Multiply, "Qty", "Fi"),
                NotNullWithDefault(Plain("Takhfif", T::Money), "0"), Plain("Maliat", T::SmallMoney),
                Exact("Weight", T::Decimal, 18, 3), Sized("Comment", T::NVarChar, 100), Plain("ExpireDate", T::SmallDateTime),
                Plain("RowNo", T::TinyInt)};
    case TableKind::Lookup:
        return {NotNullWithDefault(Plain("Code", T::SmallInt), "0"), Sized("Title", T::NVarChar, 50, false),
                Sized("TitleEn", T::VarChar, 50), NotNullWithDefault(Plain("IsActive", T::Bit), "1"),
                Plain("SortOrder", T::TinyInt), Sized("Description", T::NVarChar, 200)};
    case TableKind::Person:
        return {Plain("Code", T::Int, false), NotNullWithDefault(Sized("FirstName", T::NVarChar, 50), "N''"),
                Sized("LastName", T::NVarChar, 80, false),
                Computed("FullName", T::NVarChar, 131, Op::ConcatWithBlank, "FirstName", "LastName"),
                Sized("Title", T::NVarChar, 40), Sized("NationalCode", T::Char, 10), Sized("Mobile", T::VarChar, 15),
                Sized("Tel", T::VarChar, 20), Sized("Address", T::NVarChar, 250), Plain("Credit", T::Money),
                Plain("BirthDate", T::SmallDateTime), Plain("Photo", T::Image), Plain("Notes", T::NText),
                Plain("RowGuid", T::UniqueIdentifier), Plain("IsMale", T::Bit)};
    case TableKind::Finance:
        return {Plain("DocNo", T::Int, false), Plain("DocDate", T::DateTime, false),
                NotNullWithDefault(Plain("Bed", T::Money), "0"), NotNullWithDefault(Plain("Bes", T::Money), "0"),
                Computed("Mande", T::Money, 0, Op::Subtract, "Bed", "Bes"), Plain("AccCode", T::BigInt),
                Sized("ChequeNo", T::VarChar, 20), Plain("BankId", T::SmallInt), Sized("Sharh", T::NVarChar, 300),
                Exact("Rate", T::Decimal, 9, 4), NotNullWithDefault(Plain("IsTasvieh", T::Bit), "0"),
                Plain("DueDate", T::SmallDateTime)};
    case TableKind::Goods:
        return {Plain("GoodCode", T::Int, false), Sized("GoodName", T::NVarChar, 150, false),
                Sized("LatinName", T::VarChar, 100), Sized("BarCode", T::VarChar, 30), Plain("GroupId", T::Int),
                Plain("UnitId", T::SmallInt), NotNullWithDefault(Plain("BuyPrice", T::Money), "0"),
                NotNullWithDefault(Plain("SalePrice", T::Money), "0"),
                Computed("Profit", T::Money, 0, Op::Subtract, "SalePrice", "BuyPrice"), Exact("MinStock", T::Numeric, 12, 2),
                Exact("MaxStock", T::Numeric, 12, 2), Plain("Weight", T::Real), Exact("TaxPercent", T::Decimal, 5, 2),
                Plain("Description", T::NText), NotNullWithDefault(Plain("IsActive", T::Bit), "1")};
    case TableKind::Setting:
        return {Sized("SettingKey", T::VarChar, 50, false), Sized("SettingValue", T::NVarChar, 400),
                Plain("IntValue", T::Int), Plain("FloatValue", T::Float), NotNullWithDefault(Plain("Flag", T::Bit), "0"),
                Plain("LastChange", T::DateTime), Plain("Memo", T::Text)};
    case TableKind::General:
        return {NotNullWithDefault(Sized("Title", T::NVarChar, 100), "N''"), Plain("Code", T::Int),
                Plain("Amount", T::Money), Plain("Ratio", T::Float), Plain("Flag", T::Bit), Plain("Memo", T::Text),
                Plain("LastChange", T::DateTime), Sized("Code2", T::Char, 6)};
    }
    return {};
}

// Columns that some tables have beside those of their kind.
std::vector<ColumnDef> ExtraColumnPool()
{
    return {Plain("Tedad", T::SmallInt), Plain("Nesbat", T::Float), Plain("Mablagh", T::SmallMoney),
            Sized("KodeShobe", T::Char, 4), Sized("Kelid", T::Binary, 8), Plain("ShomarehSabt", T::BigInt),
            Sized("Yaddasht", T::VarChar, 60), Sized("Barchasb", T::NChar, 6), Plain("TarikhSabt", T::SmallDateTime),
            Exact("Darsad", T::Numeric, 7, 3), Plain("Olaviyat", T::TinyInt), Plain("Vazn", T::Real),
            Plain("ShenaseYekta", T::UniqueIdentifier), Plain("Tozihat2", T::Text), Plain("Sharh2", T::NText),
            Sized("Emza", T::Binary, 4), Exact("Gheymat2", T::Decimal, 12, 2), Plain("TarikhEslah", T::DateTime),
            NotNullWithDefault(Plain("Tedad2", T::Int), "0"), Sized("Nam2", T::NVarChar, 60, false)};
}

bool HasIdentity(TableKind kind, uint64_t tableHash)
{
    if (kind == TableKind::Setting || kind == TableKind::AllTypes)
        return false;
    if (kind == TableKind::Company || kind == TableKind::Master || kind == TableKind::Detail)
        return true;
    return tableHash % 12 != 0;
}

void AddUnique(TableDef& table, ColumnDef column)
{
    if (table.FindColumnIgnoringCase(column.name) == nullptr)
        table.columns.push_back(std::move(column));
}

}  // namespace

std::vector<TableDef> NewSchemaTables(const FixtureOptions& options)
{
    std::vector<TableDef> tables;
    const auto pool = ExtraColumnPool();
    for (std::size_t i = 0; i < migration::TableCatalogueCount(); ++i) {
        const std::string name(migration::TableCatalogueEntry(i));
        if (name.empty())
            continue;
        const uint64_t tableHash = Hash(options.seed, "new:" + name);
        Random random(tableHash);
        const TableKind kind = ClassifyTable(name);
        TableDef table;
        table.name = name;
        if (HasIdentity(kind, tableHash))
            table.columns.push_back(IdentityColumn());
        for (auto& column : KindColumns(kind))
            AddUnique(table, std::move(column));
        if (kind != TableKind::AllTypes) {
            const int extras = static_cast<int>(random.Below(4));
            for (int e = 0; e < extras; ++e)
                AddUnique(table, pool[random.Below(pool.size())]);
        }
        if (options.withTimestamp && i % 80 == 7)
            AddUnique(table, Plain("RowVer", T::Timestamp, false));
        tables.push_back(std::move(table));
    }
    return tables;
}

}  // namespace fixtures
