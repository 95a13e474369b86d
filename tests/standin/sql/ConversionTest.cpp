// Conversions the copy statements rely on: every filler and every ISNULL
// replacement into every target type, and values crossing types on INSERT.
#include <gtest/gtest.h>

#include <ostream>

#include "EngineHarness.h"

namespace standin::test {
namespace {

// One column per type the column expressions meet.
const char* kTargetTable =
    "create table Target (i int, si smallint, ti tinyint, bi bigint, b bit, r real, f float, m money,"
    " sm smallmoney, d decimal(9,2), n numeric(9,2), dt datetime, sdt smalldatetime, c char(5),"
    " vc varchar(5), nc nchar(5), nvc nvarchar(5), tx text, ntx ntext, bin binary(4), vb varbinary(4),"
    " g uniqueidentifier, img image, ts datetime2, dd date)";

// A source table holding NULL in every column, for the ISNULL replacements.
const char* kNullSource =
    "create table Nulls (i int, si smallint, ti tinyint, bi bigint, b bit, r real, f float, m money,"
    " sm smallmoney, d decimal(9,2), n numeric(9,2), dt datetime, sdt smalldatetime, c char(5),"
    " vc varchar(5), nc nchar(5), nvc nvarchar(5), tx text, ntx ntext, bin binary(4), vb varbinary(4),"
    " g uniqueidentifier, img image, ts datetime2, dd date);"
    " insert into Nulls (i) values (null)";

struct StoredCase {
    const char* column;
    const char* selectItem;  // evaluated over the one row of Nulls
    const char* expected;    // the stored value as read back, or the error line
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.column << " <- " << c.selectItem; }

class StoredConversion : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredConversion, StoresWhatSqlServerStores) {
    const StoredCase& c = GetParam();
    EngineHarness h;
    ASSERT_EQ(h.run(kTargetTable).firstError(), "");
    ASSERT_EQ(h.run(kNullSource).firstError(), "");
    Recorded insert = h.run(std::string("insert into Target (") + c.column + ") select " + c.selectItem + " from Nulls");
    std::string error = insert.firstError();
    if (!error.empty()) {
        EXPECT_EQ(error, c.expected);
        return;
    }
    Recorded read = h.run(std::string("select ") + c.column + " from Target");
    ASSERT_EQ(read.rows().size(), 1u) << read.firstError();
    EXPECT_EQ(read.rows()[0], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fillers, StoredConversion,
    ::testing::Values(
        // 0 for the numeric group, varchar and binary
        StoredCase{"ti", "0 as [ti]", "0"}, StoredCase{"si", "0 as [si]", "0"}, StoredCase{"i", "0 as [i]", "0"},
        StoredCase{"r", "0 as [r]", "0"}, StoredCase{"m", "0 as [m]", "0.0000"}, StoredCase{"f", "0 as [f]", "0"},
        StoredCase{"b", "0 as [b]", "0"}, StoredCase{"d", "0 as [d]", "0.00"}, StoredCase{"n", "0 as [n]", "0.00"},
        StoredCase{"sm", "0 as [sm]", "0.0000"}, StoredCase{"bi", "0 as [bi]", "0"},
        StoredCase{"vc", "0 as [vc]", "0"}, StoredCase{"bin", "0 as [bin]", "0x00000000"},
        // '' for the character group
        StoredCase{"tx", "'' as [tx]", ""}, StoredCase{"ntx", "'' as [ntx]", ""},
        StoredCase{"c", "'' as [c]", "     "}, StoredCase{"nvc", "'' as [nvc]", ""},
        StoredCase{"nc", "'' as [nc]", "     "},
        // 1 for the date group: day 1 after 1900-01-01
        StoredCase{"sdt", "1 as [sdt]", "1900-01-02 00:00:00.000"},
        StoredCase{"dt", "1 as [dt]", "1900-01-02 00:00:00.000"},
        // Null for image and uniqueidentifier
        StoredCase{"img", "Null as [img]", "NULL"}, StoredCase{"g", "Null as [g]", "NULL"}));

INSTANTIATE_TEST_SUITE_P(
    NullReplacements, StoredConversion,
    ::testing::Values(
        StoredCase{"ti", "isnull([ti], 0 )", "0"}, StoredCase{"si", "isnull([si], 0 )", "0"},
        StoredCase{"i", "isnull([i], 0 )", "0"}, StoredCase{"r", "isnull([r], 0 )", "0"},
        StoredCase{"m", "isnull([m], 0 )", "0.0000"}, StoredCase{"f", "isnull([f], 0 )", "0"},
        StoredCase{"b", "isnull([b], 0 )", "0"}, StoredCase{"d", "isnull([d], 0 )", "0.00"},
        StoredCase{"n", "isnull([n], 0 )", "0.00"}, StoredCase{"sm", "isnull([sm], 0 )", "0.0000"},
        // ISNULL keeps the first argument's type: 0 becomes '0' for varchar, 0x00000000 for binary(4).
        StoredCase{"vc", "isnull([vc], 0 )", "0"}, StoredCase{"bin", "isnull([bin], 0 )", "0x00000000"},
        StoredCase{"tx", "isnull([tx], '' )", ""}, StoredCase{"ntx", "isnull([ntx], '' )", ""},
        StoredCase{"c", "isnull([c], '' )", "     "}, StoredCase{"nvc", "isnull([nvc], '' )", ""},
        StoredCase{"nc", "isnull([nc], '' )", "     "},
        StoredCase{"g", "isnull([g], '00000000-0000-0000-0000-000000000000' )",
                   "00000000-0000-0000-0000-000000000000"},
        // Columns selected bare keep their NULL.
        StoredCase{"bi", "[bi]", "NULL"}, StoredCase{"dt", "[dt]", "NULL"}, StoredCase{"sdt", "[sdt]", "NULL"},
        StoredCase{"img", "[img]", "NULL"}));

INSTANTIATE_TEST_SUITE_P(
    AcrossTypes, StoredConversion,
    ::testing::Values(
        // A present column is selected whatever its source type; the target type decides.
        StoredCase{"i", "isnull([vc], '' )", "0"},                 // '' to int is 0
        StoredCase{"f", "''", "0"},                                // '' to float is 0
        StoredCase{"b", "''", "0"},                                // '' to bit is 0
        StoredCase{"m", "''", "0.0000"},                           // '' to money is 0
        StoredCase{"dt", "''", "1900-01-01 00:00:00.000"},         // '' to datetime is day 0
        StoredCase{"i", "' 12 '", "12"},
        StoredCase{"b", "'TRUE'", "1"},
        StoredCase{"b", "7", "1"},
        StoredCase{"dt", "-10", "1899-12-22 00:00:00.000"},
        StoredCase{"dt", "'20200131'", "2020-01-31 00:00:00.000"},
        StoredCase{"dt", "'2020-01-31T10:20:30.123'", "2020-01-31 10:20:30.123"},
        StoredCase{"dt", "'01/31/2020 10:20'", "2020-01-31 10:20:00.000"},
        StoredCase{"sdt", "'2020-01-31 10:20:40'", "2020-01-31 10:21:00.000"},
        StoredCase{"vc", "12345", "12345"},
        StoredCase{"vc", "123456", "*****"},                       // int into a too short varchar
        StoredCase{"vc", "cast(1.5 as money)", "1.50"},
        StoredCase{"nvc", "N'abcde   '", "abcde"},                 // trailing blanks beyond the length go silently
        StoredCase{"vb", "0", "0x00000000"},
        StoredCase{"d", "'12.345'", "12.35"},
        StoredCase{"m", "'$1,234.5'", "1234.5000"},
        StoredCase{"i", "cast(2.5 as money)", "3"},                // money to int rounds
        StoredCase{"i", "2.9", "2"},                               // decimal to int truncates
        StoredCase{"g", "'6f9619ff-8b86-d011-b42d-00c04fd430c8'", "6F9619FF-8B86-D011-B42D-00C04FD430C8"},
        StoredCase{"dd", "'2021-02-03 04:05'", "2021-02-03"},
        // Failures: the number, state, class and text SQL Server gives.
        StoredCase{"i", "'abc'", "error 245/1/16 Conversion failed when converting the varchar value 'abc' to data type int."},
        StoredCase{"i", "N'1.5'", "error 245/1/16 Conversion failed when converting the nvarchar value '1.5' to data type int."},
        StoredCase{"b", "'abc'", "error 245/1/16 Conversion failed when converting the varchar value 'abc' to data type bit."},
        StoredCase{"d", "''", "error 8114/5/16 Error converting data type varchar to numeric."},
        StoredCase{"f", "'x'", "error 8114/5/16 Error converting data type varchar to float."},
        StoredCase{"dt", "'abc'", "error 241/1/16 Conversion failed when converting date and/or time from character string."},
        StoredCase{"dt", "'2020-02-30'", "error 241/1/16 Conversion failed when converting date and/or time from character string."},
        StoredCase{"g", "''", "error 8169/2/16 Conversion failed when converting from a character string to uniqueidentifier."},
        StoredCase{"g", "isnull([vc], '' )", "error 8169/2/16 Conversion failed when converting from a character string to uniqueidentifier."},
        StoredCase{"dd", "1", "error 206/2/16 Operand type clash: int is incompatible with date"},
        StoredCase{"vc", "'abcdef'", "error 8152/14/16 String or binary data would be truncated."},
        StoredCase{"ti", "300", "error 8115/2/16 Arithmetic overflow error converting expression to data type tinyint."}));

struct ExpressionCase {
    const char* select;
    const char* columns;
    const char* row;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.select; }

class ExpressionValue : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionValue, HasSqlServersTypeAndValue) {
    const ExpressionCase& c = GetParam();
    EngineHarness h;
    Recorded r = h.run(std::string("select ") + c.select);
    ASSERT_EQ(r.firstError(), "");
    ASSERT_GE(r.events.size(), 2u);
    EXPECT_EQ(r.events[0], std::string("columns ") + c.columns);
    EXPECT_EQ(r.rows().at(0), c.row);
}

INSTANTIATE_TEST_SUITE_P(
    Expressions, ExpressionValue,
    ::testing::Values(
        ExpressionCase{"isnull(cast(null as varchar(3)), 0)", ":varchar(3)", "0"},
        ExpressionCase{"isnull(cast(null as varchar(1)), 10)", ":varchar(1)", "*"},
        ExpressionCase{"isnull(cast('abc' as varchar(3)), 0)", ":varchar(3)", "abc"},
        ExpressionCase{"isnull(cast(null as int), '')", ":int", "0"},
        ExpressionCase{"isnull(null, N'x')", ":nvarchar(1)", "x"},
        ExpressionCase{"cast(0 as varchar(5)) + 'a'", ":varchar(6)", "0a"},
        ExpressionCase{"'a' + N'b' as x", "x:nvarchar(2)", "ab"},
        ExpressionCase{"1 + '2'", ":int", "3"},
        ExpressionCase{"cast(1 as datetime)", ":datetime", "1900-01-02 00:00:00.000"},
        ExpressionCase{"convert(varchar(30), cast('2020-01-02 13:04:05.997' as datetime), 121)", ":varchar(30)",
                       "2020-01-02 13:04:05.997"},
        ExpressionCase{"convert(varchar(30), cast('2020-01-02 13:04' as datetime))", ":varchar(30)",
                       "Jan  2 2020  1:04PM"},
        ExpressionCase{"cast(12.5 as float) / 4", ":float", "3.125"},
        ExpressionCase{"7 / 2, 7 % 2", ":int, :int", "3|1"},
        ExpressionCase{"upper(N'abç'), lower('ABC')", ":nvarchar(3), :varchar(3)", "ABÇ|abc"},
        ExpressionCase{"len('ab  '), len(N'')", ":int, :int", "2|0"},
        ExpressionCase{"ltrim('  a '), rtrim(' a  ')", ":varchar(4), :varchar(4)", "a | a"},
        ExpressionCase{"cast(123.456 as decimal(5,1))", ":decimal(5,1)", "123.5"},
        ExpressionCase{"cast(1234.5678 as money) * 2", ":money", "2469.1356"},
        ExpressionCase{"cast('0x41' as varchar(4)), cast(0x41 as varchar(4))", ":varchar(4), :varchar(4)", "0x41|A"},
        ExpressionCase{"case when 1 = 1 then 'yes' else 'no' end", ":varchar(3)", "yes"},
        ExpressionCase{"coalesce(null, 2, 3)", ":int", "2"}));

}  // namespace
}  // namespace standin::test
