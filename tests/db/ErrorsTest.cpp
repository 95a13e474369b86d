#include <gtest/gtest.h>

#include <ostream>

#include "db/Errors.h"

namespace db {
namespace {

struct TrimCase {
    std::string text;
    std::string trimmed;
};

void PrintTo(const TrimCase& c, std::ostream* os)
{
    *os << c.text;
}

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, DropsTrailingBlanksControlCharactersAndPeriods)
{
    EXPECT_EQ(TrimClientMessage(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    ClientTexts, TrimTable,
    ::testing::Values(TrimCase{"Invalid object name 'x'.", "Invalid object name 'x'"},
                      TrimCase{"Done. \r\n", "Done"},
                      TrimCase{"Ends in dots...", "Ends in dots"},
                      TrimCase{"Mixed . \t. \x01", "Mixed"},
                      TrimCase{"Quoted name 'a.b'", "Quoted name 'a.b'"},
                      TrimCase{"  leading stays", "  leading stays"},
                      TrimCase{"Inner. Periods stay", "Inner. Periods stay"},
                      TrimCase{". . .", ""},
                      TrimCase{"", ""},
                      TrimCase{"\xD8\xAE\xD8\xB7\xD8\xA7.", "\xD8\xAE\xD8\xB7\xD8\xA7"}));

struct PrefixCase {
    std::string text;
    std::string stripped;
};

void PrintTo(const PrefixCase& c, std::ostream* os)
{
    *os << c.text;
}

class PrefixTable : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTable, DropsTheDriversBracketedPrefixes)
{
    EXPECT_EQ(StripDriverPrefix(GetParam().text), GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(
    DriverTexts, PrefixTable,
    ::testing::Values(
        PrefixCase{"[FreeTDS][SQL Server]Invalid object name 'x'.", "Invalid object name 'x'."},
        PrefixCase{"[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed for user 'sa'.",
                   "Login failed for user 'sa'."},
        PrefixCase{"[Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired", "Login timeout expired"},
        PrefixCase{"[unixODBC][Driver Manager]Data source name not found and no default driver specified",
                   "Data source name not found and no default driver specified"},
        PrefixCase{"[FreeTDS][SQL Server][dbo].[T] stays", "[dbo].[T] stays"},
        PrefixCase{"No prefix at all", "No prefix at all"},
        PrefixCase{"[unclosed prefix", "[unclosed prefix"}));

TEST(ClientErrorMessage, JoinsEveryErrorRecordAndLeavesOutInformation)
{
    const std::vector<TDiagnosticRecord> records = {
        {"01000", 5701, "[FreeTDS][SQL Server]Changed database context to 'master'."},
        {"42000", 3201, "[FreeTDS][SQL Server]Cannot open backup device 'C:\\x.bqz'."},
        {"42000", 3013, "[FreeTDS][SQL Server]RESTORE DATABASE is terminating abnormally."},
    };
    EXPECT_EQ(ClientErrorMessage(records, 0xFFFFFFFF),
              "Cannot open backup device 'C:\\x.bqz'.\nRESTORE DATABASE is terminating abnormally");
}

TEST(ClientErrorMessage, LeavesOutTheDriversClosingSummary)
{
    const std::vector<TDiagnosticRecord> records = {
        {"42000", 18456, "[FreeTDS][SQL Server]Login failed for user 'sa'."},
        {"08001", 0, "[FreeTDS][SQL Server]Unable to connect to data source"},
    };
    EXPECT_EQ(ClientErrorMessage(records, 0xFFFFFFFF), "Login failed for user 'sa'");
    const std::vector<TDiagnosticRecord> timeout = {
        {"HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"},
        {"HY008", 0, "[FreeTDS][SQL Server]Operation was cancelled"},
    };
    EXPECT_EQ(ClientErrorMessage(timeout, 0xFFFFFFFF), "Timeout expired");
}

TEST(ClientErrorMessage, KeepsInformationWhenThereIsNothingElse)
{
    const std::vector<TDiagnosticRecord> records = {{"01000", 0, "[FreeTDS][SQL Server]hello. "}};
    EXPECT_EQ(ClientErrorMessage(records, 0xFFFFFFFF), "hello");
}

TEST(ClientErrorMessage, FallsBackToTheOleErrorTextWithoutADescription)
{
    EXPECT_EQ(ClientErrorMessage({}, 0xFFFFFFFF), "OLE error FFFFFFFF");
    EXPECT_EQ(ClientErrorMessage({{"HY000", 0, "[FreeTDS][SQL Server]"}}, 0x80004005), "OLE error 80004005");
    EXPECT_EQ(OleErrorText(0xABC), "OLE error 00000ABC");
}

TEST(LayerTexts, AreFilledExactly)
{
    EXPECT_EQ(EDatabaseError::ForObject("QuerySelRelation", texts::FieldNotFound("spid")).Message,
              "QuerySelRelation: Field 'spid' not found");
    EXPECT_EQ(EDatabaseError::ForObject("Q", texts::MissingProperty("SQL")).Message, "Q: Missing SQL property");
    EXPECT_EQ(EDatabaseError::ForObject("Q", texts::NoResultSet).Message,
              "Q: CommandText does not return a result set");
    EXPECT_EQ(texts::TypeMismatch("Filename", "WideString", "FixedChar"),
              "Type mismatch for field 'Filename', expecting: WideString actual: FixedChar");
    EXPECT_EQ(texts::SizeMismatch("tdscollation", 5, 8), "Size mismatch for field 'tdscollation', expecting: 5 actual: 8");
    EXPECT_EQ(EDatabaseError::ForObject("Q", texts::ClosedDataset).Message,
              "Q: Cannot perform this operation on a closed dataset");
}

TEST(Exceptions, ShareABaseCarryingTheMessage)
{
    try {
        throw EOleException("server text", 208);
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message, "server text");
        EXPECT_STREQ(error.what(), "server text");
    }
}

}  // namespace
}  // namespace db
