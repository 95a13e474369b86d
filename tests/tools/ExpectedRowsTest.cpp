#include "tools/ExpectedRows.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;
using T = ColumnType;

ColumnDef Col(const std::string& name, ColumnType type, int length = 0, bool nullable = true)
{
    ColumnDef column;
    column.name = name;
    column.type = type;
    column.length = length;
    column.nullable = nullable;
    return column;
}

ColumnDef Dec(const std::string& name, ColumnType type, int precision, int scale)
{
    ColumnDef column = Col(name, type);
    column.precision = precision;
    column.scale = scale;
    return column;
}

ColumnDef Identity()
{
    ColumnDef column = Col("Id", T::Int, 0, false);
    column.identity = true;
    return column;
}

// The one value that copying a one-column table leaves, with the source
// column given (present) or not (missing).
Cell CopiedValue(const std::string& table, const ColumnDef& target, const std::optional<ColumnDef>& source, const Value& value,
                 ColumnNameMatch match = ColumnNameMatch::IgnoringCase)
{
    TableDef targetTable{table, {target}};
    TableDef sourceTable{table, {Col("Unrelated", T::Int)}};
    Row row{int64_t{5}};
    if (source) {
        sourceTable.columns.push_back(*source);
        row.push_back(value);
    }
    const auto expected = ExpectedCopy(targetTable, sourceTable, {row}, match);
    return expected.rows.at(0).at(0);
}

struct ColumnCase {
    const char* what;
    ColumnDef target;
    std::optional<ColumnDef> source;  // nothing: the source lacks the column
    Value value;
    Cell expected;
};

TEST(ExpectedCopy, NullReplacementsAndFillersByTargetType)
{
    const Cell null = std::nullopt;
    const ColumnCase cases[] = {
        // Present columns holding NULL: the replacement has the source column's type.
        {"int", Col("A", T::Int), Col("A", T::Int), NullValue{}, "0"},
        {"tinyint", Col("A", T::TinyInt), Col("A", T::TinyInt), NullValue{}, "0"},
        {"bit", Col("A", T::Bit), Col("A", T::Bit), NullValue{}, "0"},
        {"real", Col("A", T::Real), Col("A", T::Real), NullValue{}, "0"},
        {"money", Col("A", T::Money), Col("A", T::Money), NullValue{}, "0.0000"},
        {"smallmoney", Col("A", T::SmallMoney), Col("A", T::SmallMoney), NullValue{}, "0.0000"},
        {"decimal", Dec("A", T::Decimal, 9, 2), Dec("A", T::Decimal, 9, 2), NullValue{}, "0.00"},
        {"varchar gets 0 as text", Col("A", T::VarChar, 10), Col("A", T::VarChar, 10), NullValue{}, "0"},
        {"binary gets zero bytes", Col("A", T::Binary, 4), Col("A", T::Binary, 4), NullValue{}, "0x00000000"},
        {"char is padded", Col("A", T::Char, 5), Col("A", T::Char, 5), NullValue{}, "     "},
        {"nvarchar", Col("A", T::NVarChar, 20), Col("A", T::NVarChar, 20), NullValue{}, ""},
        {"ntext", Col("A", T::NText), Col("A", T::NText), NullValue{}, ""},
        {"text", Col("A", T::Text), Col("A", T::Text), NullValue{}, ""},
        {"guid", Col("A", T::UniqueIdentifier), Col("A", T::UniqueIdentifier), NullValue{},
         "00000000-0000-0000-0000-000000000000"},
        {"bigint stays NULL", Col("A", T::BigInt), Col("A", T::BigInt), NullValue{}, null},
        {"datetime stays NULL", Col("A", T::DateTime), Col("A", T::DateTime), NullValue{}, null},
        {"smalldatetime stays NULL", Col("A", T::SmallDateTime), Col("A", T::SmallDateTime), NullValue{}, null},
        {"image stays NULL", Col("A", T::Image), Col("A", T::Image), NullValue{}, null},
        // Missing columns: the filler of the type.
        {"missing int", Col("A", T::Int), std::nullopt, {}, "0"},
        {"missing bigint", Col("A", T::BigInt), std::nullopt, {}, "0"},
        {"missing money", Col("A", T::Money), std::nullopt, {}, "0.0000"},
        {"missing numeric", Dec("A", T::Numeric, 7, 3), std::nullopt, {}, "0.000"},
        {"missing float", Col("A", T::Float), std::nullopt, {}, "0"},
        {"missing varchar", Col("A", T::VarChar, 10), std::nullopt, {}, "0"},
        {"missing binary", Col("A", T::Binary, 3), std::nullopt, {}, "0x000000"},
        {"missing nchar", Col("A", T::NChar, 4), std::nullopt, {}, "    "},
        {"missing nvarchar", Col("A", T::NVarChar, 4), std::nullopt, {}, ""},
        {"missing ntext", Col("A", T::NText), std::nullopt, {}, ""},
        {"missing datetime", Col("A", T::DateTime), std::nullopt, {}, "1900-01-02 00:00:00.000"},
        {"missing smalldatetime", Col("A", T::SmallDateTime), std::nullopt, {}, "1900-01-02 00:00:00.000"},
        {"missing image", Col("A", T::Image), std::nullopt, {}, null},
        {"missing guid", Col("A", T::UniqueIdentifier), std::nullopt, {}, null},
        // Present values converted to the target's type.
        {"smallint into int", Col("A", T::Int), Col("A", T::SmallInt), int64_t{-7}, "-7"},
        {"int into bigint", Col("A", T::BigInt), Col("A", T::Int), int64_t{42}, "42"},
        {"smallmoney into money", Col("A", T::Money), Col("A", T::SmallMoney), DecimalValue{15000, 4}, "1.5000"},
        {"decimal into wider decimal", Dec("A", T::Decimal, 9, 2), Dec("A", T::Decimal, 7, 2), DecimalValue{-1234, 2},
         "-12.34"},
        {"real into float", Col("A", T::Float), Col("A", T::Real), 2.25, "2.25"},
        {"smalldatetime into datetime", Col("A", T::DateTime), Col("A", T::SmallDateTime),
         DateTimeValue{2020, 3, 20, 10, 5, 0, 0}, "2020-03-20 10:05:00.000"},
        {"varchar into nvarchar", Col("A", T::NVarChar, 20), Col("A", T::VarChar, 10), std::string("Shop"), "Shop"},
        {"char keeps its blanks", Col("A", T::Char, 6), Col("A", T::Char, 6), std::string("ab"), "ab    "},
        {"binary is padded", Col("A", T::Binary, 4), Col("A", T::Binary, 4), BytesValue{{9}}, "0x09000000"},
        {"Persian text", Col("A", T::NVarChar, 20), Col("A", T::NVarChar, 20), std::string("فاکتور فروش"), "فاکتور فروش"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CopiedValue("Sample", c.target, c.source, c.value), c.expected) << c.what;
}

TEST(ExpectedCopy, CompanyTaxColumnsGetTheEmptyTextOnlyInPubCompaniesAndOnlyWhenPresent)
{
    const ColumnDef key = Col("Tax_PrivateKey", T::VarChar, 2000);
    const ColumnDef code = Col("Tax_UniqueCode", T::VarChar, 50);
    EXPECT_EQ(CopiedValue("PubCompanies", key, key, NullValue{}), "");
    EXPECT_EQ(CopiedValue("PubCompanies", code, code, NullValue{}), "");
    EXPECT_EQ(CopiedValue("Sample", key, key, NullValue{}), "0");
    EXPECT_EQ(CopiedValue("PubCompanies", key, std::nullopt, {}), "0");
    EXPECT_EQ(CopiedValue("PubCompanies", key, key, std::string("MIIE12")), "MIIE12");
    // The rule goes by the target's exact spelling of the column name.
    EXPECT_EQ(CopiedValue("PubCompanies", Col("TAX_PRIVATEKEY", T::VarChar, 10), Col("TAX_PRIVATEKEY", T::VarChar, 10),
                          NullValue{}),
              "0");
}

TEST(ExpectedCopy, NamesInOtherLetterCaseCountAsTheMatchSays)
{
    const ColumnDef target = Col("Title", T::NVarChar, 40);
    const ColumnDef source = Col("TITLE", T::NVarChar, 40);
    EXPECT_EQ(CopiedValue("Sample", target, source, std::string("مدیر"), ColumnNameMatch::IgnoringCase), "مدیر");
    EXPECT_EQ(CopiedValue("Sample", target, source, std::string("مدیر"), ColumnNameMatch::ExactCase), "");
}

TEST(ExpectedCopy, WorkedExampleKeepsIdentityFillsRecomputesAndLeavesSourceOnlyColumns)
{
    ColumnDef total = Col("Total", T::Money);
    total.computed = ComputedExpression{ComputedExpression::Op::Multiply, "Qty", "Price"};
    const TableDef target{"Sample",
                          {Identity(), Col("Title", T::NVarChar, 50), Col("Qty", T::Int), total, Col("Price", T::Money),
                           Col("Created", T::DateTime)}};
    // The source has its columns in another order, no Price, a stored Total and a column of its own.
    const TableDef source{"Sample",
                          {Col("Created", T::DateTime), Identity(), Col("OldCode", T::Int), Col("Title", T::NVarChar, 50),
                           Col("Total", T::Money), Col("Qty", T::SmallInt)}};
    const std::vector<Row> rows = {
        {DateTimeValue{2021, 5, 6, 7, 8, 9, 10}, int64_t{17}, int64_t{3}, std::string("کالا"), DecimalValue{990000, 4},
         int64_t{4}},
        {NullValue{}, int64_t{5}, NullValue{}, NullValue{}, NullValue{}, NullValue{}},
    };
    const ExpectedTable expected = ExpectedCopy(target, source, rows, ColumnNameMatch::IgnoringCase);
    EXPECT_EQ(expected.name, "Sample");
    EXPECT_EQ(expected.columns, (std::vector<std::string>{"Id", "Title", "Qty", "Total", "Price", "Created"}));
    EXPECT_EQ(expected.typeCodes, (std::vector<int>{56, 231, 56, 60, 60, 61}));
    const std::vector<CanonicalRow> rowsExpected = {
        {"17", "کالا", "4", "0.0000", "0.0000", "2021-05-06 07:08:09.010"},
        {"5", "", "0", "0.0000", "0.0000", std::nullopt},
    };
    EXPECT_EQ(expected.rows, rowsExpected);
}

TEST(ExpectedCopy, ComputedColumnsFromTheCopiedValues)
{
    ColumnDef full = Col("FullName", T::NVarChar, 131);
    full.computed = ComputedExpression{ComputedExpression::Op::ConcatWithBlank, "FirstName", "LastName"};
    ColumnDef net = Col("NetPrice", T::Money);
    net.computed = ComputedExpression{ComputedExpression::Op::Subtract, "SumPrice", "Discount"};
    const TableDef target{"People",
                          {Col("FirstName", T::NVarChar, 50), Col("LastName", T::NVarChar, 80), full, Col("SumPrice", T::Money),
                           Col("Discount", T::Money), net}};
    const TableDef source{"People", {Col("LastName", T::NVarChar, 80), Col("SumPrice", T::Money)}};
    const std::vector<Row> rows = {{std::string("رضایی"), DecimalValue{25000, 4}}};
    const ExpectedTable expected = ExpectedCopy(target, source, rows, ColumnNameMatch::IgnoringCase);
    const CanonicalRow row = {"", "رضایی", " رضایی", "2.5000", "0.0000", "2.5000"};
    EXPECT_EQ(expected.rows.at(0), row);
}

TEST(ExpectedCopy, RefusesAFixtureThatWouldPutNullIntoANotNullColumn)
{
    const TableDef target{"Sample", {Col("Pic", T::Image, 0, false)}};
    const TableDef source{"Sample", {Col("Other", T::Int)}};
    EXPECT_THROW(ExpectedCopy(target, source, {{int64_t{1}}}, ColumnNameMatch::IgnoringCase), std::logic_error);
    const TableDef nullableSource{"Sample", {Col("Pic", T::Image)}};
    EXPECT_THROW(ExpectedCopy(target, nullableSource, {{NullValue{}}}, ColumnNameMatch::IgnoringCase), std::logic_error);
}

TEST(ExpectedCopy, RowsAreSortedSoThatOrderDoesNotMatter)
{
    const TableDef table{"Sample", {Col("A", T::Int)}};
    const auto expected = ExpectedCopy(table, table, {{int64_t{3}}, {NullValue{}}, {int64_t{12}}}, ColumnNameMatch::IgnoringCase);
    const std::vector<CanonicalRow> rows = {{"0"}, {"12"}, {"3"}};
    EXPECT_EQ(expected.rows, rows);
}

}  // namespace
