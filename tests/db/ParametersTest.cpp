#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "db/Errors.h"
#include "db/Parameters.h"

namespace db {
namespace {

struct ScanCase {
    const char* label;
    std::string text;
    std::string sent;
    std::vector<std::string> names;
};

void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.label;
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, SendsQuestionMarksAndListsMarkersInOrder)
{
    const ScanCase& c = GetParam();
    const TParameterScan scan = ScanParameters(c.text, true);
    EXPECT_EQ(scan.TextToSend, c.sent);
    std::vector<std::string> names;
    for (const auto& parameter : scan.Parameters)
        names.push_back(parameter.Name);
    EXPECT_EQ(names, c.names);
    for (const auto& parameter : scan.Parameters) {
        EXPECT_EQ(parameter.DataType, TFieldType::Unknown);
        EXPECT_EQ(parameter.Direction, TParameterDirection::Input);
        EXPECT_EQ(parameter.Size, 0);
        EXPECT_TRUE(parameter.IsNull());
    }
    // Without the list the text is the same and nothing is listed.
    const TParameterScan textOnly = ScanParameters(c.text, false);
    EXPECT_EQ(textOnly.TextToSend, c.sent);
    EXPECT_TRUE(textOnly.Parameters.empty());
}

INSTANTIATE_TEST_SUITE_P(
    MarkersOfStatementTexts, ScanTable,
    ::testing::Values(
        // Lines of the window's own texts, as the statement text holds them (CR LF after each).
        ScanCase{"DBName", "Set @DBName = :DBName\r\n", "Set @DBName = ?\r\n", {"DBName"}},
        ScanCase{"TableName", "Set @TableName = :TableName\r\n", "Set @TableName = ?\r\n", {"TableName"}},
        ScanCase{"DatabaseName", "  Set @DatabaseName = :DatabaseName\r\n", "  Set @DatabaseName = ?\r\n",
                 {"DatabaseName"}},
        ScanCase{"MyDataBaseName", "\t\t\t            Where   Name=:MyDataBaseName\r\n",
                 "\t\t\t            Where   Name=?\r\n", {"MyDataBaseName"}},
        ScanCase{"EmptyLiteral", "Set @StrSql = ''\r\n", "Set @StrSql = ''\r\n", {}},
        ScanCase{"DbIdLiteral", "where dbid=db_id('Vavi')\r\n", "where dbid=db_id('Vavi')\r\n", {}},
        ScanCase{"QuotedFragment", "\t\t+\t\t\t' where \t( XType = ''U'' ) '\r\nSet @x = :x\r\n",
                 "\t\t+\t\t\t' where \t( XType = ''U'' ) '\r\nSet @x = ?\r\n", {"x"}},
        // Edge cases.
        ScanCase{"DoubledColon", "a::b", "a:b", {}},
        ScanCase{"CommaSeparated", ":a,:b", "?,?", {"a", "b"}},
        ScanCase{"Parenthesised", "(:a)", "(?)", {"a"}},
        ScanCase{"PlusBelongsToName", ":a+1", "?", {"a+1"}},
        ScanCase{"TabBelongsToName", ":a\tb ", "? ", {"a\tb"}},
        ScanCase{"QuotedName", ":\"my name\"", "?", {"my name"}},
        ScanCase{"LoneColon", ": ", "? ", {""}},
        ScanCase{"ColonAtEnd", "a:", "a?", {""}},
        ScanCase{"ColonInApostrophes", "'C:\\x.bqz'", "'C:\\x.bqz'", {}},
        ScanCase{"ColonInDoubleQuotes", "\"C:\\x.bqz\"", "\"C:\\x.bqz\"", {}},
        ScanCase{"ColonInBackQuotes", "`C:\\x.bqz`", "`C:\\x.bqz`", {}},
        ScanCase{"AnyQuoteClosesALiteral", "'abc\" :x", "'abc\" ?", {"x"}},
        ScanCase{"UnbalancedQuoteHidesLaterColons", "'abc :x", "'abc :x", {}},
        ScanCase{"ApostropheInPathUnbalances", "'C:\\O'Brien\\a.bqz' , 'D:\\b'", "'C:\\O'Brien\\a.bqz' , 'D?",
                 {"\\b'"}},
        ScanCase{"DoubledColonInLiteralStays", "'a::b'", "'a::b'", {}},
        ScanCase{"QuotedNameWithDelimiters", ":'a b',x", "?,x", {"a b"}},
        ScanCase{"SameNameTwice", ":a :a", "? ?", {"a", "a"}},
        ScanCase{"EqualsAndAtBelongToName", ":a=@b;", "?;", {"a=@b"}},
        ScanCase{"Utf8TextAroundMarker", "N'\xD9\x86\xD8\xA7\xD9\x85' + :\xD9\x86\xD8\xA7\xD9\x85\r\n",
                 "N'\xD9\x86\xD8\xA7\xD9\x85' + ?\r\n", {"\xD9\x86\xD8\xA7\xD9\x85"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ColumnDescriptionQuery, GoesWithTwoQuestionMarksBoundToDBNameThenTableName)
{
    const std::vector<std::string> lines = {
        "Declare   @DBName   nvarchar(100)",
        "          , @TableName   nvarchar(100)",
        "          , @StrSql     nvarchar(2000)",
        "",
        "Set @DBName = :DBName",
        "Set @TableName = :TableName",
        "Set @StrSql = ''",
        "",
        "",
        "Set @StrSql =",
        "\t\t' Select * '",
        "\t\t+ ' From ' + Ltrim( Rtrim( @DBName )) + '.dbo.syscolumns'",
        "\t\t+ ' where ( [id]  in '",
        "\t\t+\t\t' ( \tSelect [id] '",
        "\t\t+\t\t\t' From '\t+ Ltrim( Rtrim( @DBName )) + '.dbo.sysobjects'",
        "\t\t+\t\t\t' where \t( XType = ''U'' ) '",
        "\t\t+\t\t\t\t' and ( [Name] = ''' + Ltrim( Rtrim( @TableName )) + ''' )'",
        "\t\t+\t\t' ) '",
        "\t\t+\t' ) '",
        "",
        "Exec(@StrSql)",
    };
    std::string text;
    std::string expected;
    for (const auto& line : lines) {
        text += line + "\r\n";
        std::string sent = line;
        if (line == "Set @DBName = :DBName")
            sent = "Set @DBName = ?";
        if (line == "Set @TableName = :TableName")
            sent = "Set @TableName = ?";
        expected += sent + "\r\n";
    }
    const TParameterScan scan = ScanParameters(text, true);
    EXPECT_EQ(scan.TextToSend, expected);
    ASSERT_EQ(scan.Parameters.size(), 2u);
    EXPECT_EQ(scan.Parameters[0].Name, "DBName");
    EXPECT_EQ(scan.Parameters[1].Name, "TableName");
}

TEST(ParameterByName, IgnoresCaseOfAsciiLettersOnly)
{
    TParameters parameters("QSelIdentity");
    parameters.Assign({TParameter("DBName"), TParameter("TableName"), TParameter("\xC3\x84")});
    EXPECT_EQ(&parameters.ParameterByName("dbname"), &parameters[0]);
    EXPECT_EQ(&parameters.ParameterByName("TABLENAME"), &parameters[1]);
    EXPECT_EQ(&parameters.ParameterByName("\xC3\x84"), &parameters[2]);
    EXPECT_EQ(parameters.FindParameter("\xC3\xA4"), nullptr);  // a-umlaut in lower case is another name
}

TEST(ParameterByName, NamesTheStatementObjectWhenNothingMatches)
{
    TParameters parameters("QSelIdentity");
    parameters.Assign({TParameter("DBName"), TParameter("TableName")});
    try {
        parameters.ParameterByName("Db");
        FAIL() << "no error raised";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message, "QSelIdentity: Parameter 'Db' not found");
    }
}

TEST(ParameterByName, ReachesOnlyTheFirstOfTwoEqualNames)
{
    TParameters parameters("Q");
    parameters.Assign(ScanParameters(":a :a", true).Parameters);
    parameters.ParameterByName("A").SetValue("x");
    EXPECT_EQ(parameters[0].Value(), std::optional<std::string>("x"));
    EXPECT_TRUE(parameters[1].IsNull());
}

struct Assignment {
    std::optional<std::string> value;  // nullopt assigns null
    TFieldType dataType;
    std::int32_t size;
};

struct SizeCase {
    const char* label;
    TParameter start;
    std::vector<Assignment> steps;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.label;
}

class SizeRule : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeRule, GrowsWithTheValueAndNeverShrinks)
{
    TParameter parameter = GetParam().start;
    for (const auto& step : GetParam().steps) {
        if (step.value)
            parameter.SetValue(*step.value);
        else
            parameter.SetNull();
        EXPECT_EQ(parameter.Value(), step.value);
        EXPECT_EQ(parameter.DataType, step.dataType);
        EXPECT_EQ(parameter.Size, step.size);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Assignments, SizeRule,
    ::testing::Values(
        SizeCase{"QSelIdentityDBName",
                 TParameter("DBName", TFieldType::Unknown, -1, std::nullopt),
                 {{"BeforVaviDB", TFieldType::String, 11},
                  {"DerevEvivEdoriv", TFieldType::String, 15},
                  {"BeforVaviDB", TFieldType::String, 15}}},
        SizeCase{"QSelFieldDetailSourceDBName",
                 TParameter("DBName", TFieldType::String, 2, std::string()),
                 {{"BeforVaviDB", TFieldType::String, 11}}},
        SizeCase{"EmptyTextOnSizeZero", TParameter("p"), {{"", TFieldType::String, -1}}},
        SizeCase{"EmptyTextOnSizeTwo",
                 TParameter("p", TFieldType::String, 2, std::nullopt),
                 {{"", TFieldType::String, 2}}},
        SizeCase{"NullOnSizeZero", TParameter("p"), {{std::nullopt, TFieldType::Unknown, -1}}},
        SizeCase{"NullKeepsAKnownSize",
                 TParameter("p", TFieldType::String, 7, std::nullopt),
                 {{std::nullopt, TFieldType::String, 7}}},
        SizeCase{"CountsCharactersNotBytes",
                 TParameter("p"),
                 {{"\xD9\x88\xD8\xA7\xD9\x88\xDB\x8C", TFieldType::String, 4},
                  {"\xF0\x9F\x98\x80", TFieldType::String, 4}}},
        SizeCase{"NonTextTypeKeepsItsSize",
                 TParameter("p", TFieldType::Integer, 0, std::nullopt),
                 {{"12", TFieldType::Integer, 0}}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SizeRule, FourByteCharacterCountsAsTwoUnicodeUnits)
{
    TParameter parameter("p");
    parameter.SetValue("a\xF0\x9F\x98\x80");
    EXPECT_EQ(parameter.Size, 3);
}

}  // namespace
}  // namespace db
