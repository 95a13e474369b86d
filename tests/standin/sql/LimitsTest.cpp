// Batches at and past the engine's limits: deep nesting, long flat chains, numbers
// too wide for any decimal, values outside their type. Each gets SQL Server's
// answer, and the session goes on.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <ostream>
#include <string>

#include "ColumnTypes.h"
#include "EngineHarness.h"

namespace standin::test {
namespace {

std::string repeat(const std::string& part, int times) {
    std::string out;
    out.reserve(part.size() * static_cast<size_t>(times));
    for (int k = 0; k < times; ++k) out += part;
    return out;
}

const std::string kTooDeep =
    "error 191/1/15 Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
    "smaller queries.";

struct Case {
    const char* name;
    std::string batch;
    std::string expected;  // the first error line, or the rows joined by ';' when there is none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string outcome(const Recorded& r) {
    if (!r.firstError().empty()) return r.firstError();
    std::string rows;
    for (const auto& row : r.rows()) rows += (rows.empty() ? "" : ";") + row;
    return rows;
}

class Limits : public ::testing::TestWithParam<Case> {};

TEST_P(Limits, AnswerAsSqlServerAndTheSessionGoesOn) {
    EngineHarness h;
    EXPECT_EQ(outcome(h.run(GetParam().batch)), GetParam().expected);
    EXPECT_EQ(h.run("select 1 as a").rows(), std::vector<std::string>{"1"});
    auto other = h.openSession();
    EXPECT_NE(other, nullptr);
}

const int kDeep = 20000;

INSTANTIATE_TEST_SUITE_P(
    Nesting, Limits,
    ::testing::Values(
        Case{"Parentheses", "select " + repeat("(", 10000) + "1" + repeat(")", 10000), kTooDeep},
        Case{"UnaryMinus", "select " + repeat("- ", kDeep) + "1", kTooDeep},
        Case{"Not", "select 1 where " + repeat("not ", kDeep) + "1 = 1", kTooDeep},
        Case{"Case", "select " + repeat("case when 1 = 1 then ", kDeep) + "1" + repeat(" end", kDeep), kTooDeep},
        Case{"Calls", "select " + repeat("abs(", kDeep) + "1" + repeat(")", kDeep), kTooDeep},
        Case{"Exists", "select 1 where " + repeat("exists (select 1 where ", kDeep) + "1 = 1" + repeat(")", kDeep),
             kTooDeep},
        Case{"Begin", repeat("begin ", kDeep) + "select 1" + repeat(" end", kDeep), kTooDeep},
        Case{"If", repeat("if 1 = 1 ", kDeep) + "select 1", kTooDeep},
        Case{"Cast", "select " + repeat("cast(", kDeep) + "1" + repeat(" as int)", kDeep), kTooDeep},
        Case{"IsNull", "select " + repeat("isnull(", kDeep) + "1" + repeat(", 0)", kDeep), kTooDeep},
        Case{"Subqueries", "select " + repeat("(select ", kDeep) + "1" + repeat(")", kDeep), kTooDeep},
        Case{"LongUnion", "select 1 " + repeat("union all select 1 ", 299), repeat("1;", 299) + "1"},
        Case{"UnionBeyondTheStorage", "select 1 " + repeat("union all select 1 ", kDeep),
             "error 8623/1/16 The query processor ran out of internal resources and could not produce a query plan. "
             "This is a rare event and only expected for extremely complex queries or queries that reference a very "
             "large number of tables or partitions. Please simplify the query. If you believe you have received this "
             "message in error, contact Customer Support Services for more information."},
        // Shallow for the parser, too deep for the storage's own parser: still SQL Server's error.
        Case{"CallsOnAVariable", "declare @v int = 1 select " + repeat("abs(", 60) + "@v" + repeat(")", 60),
             kTooDeep},
        Case{"ModerateNestingWorks", "declare @v int = 1 select " + repeat("abs(", 8) + "@v" + repeat(")", 8), "1"}));

INSTANTIATE_TEST_SUITE_P(
    FlatChains, Limits,
    ::testing::Values(
        Case{"ConstantSum", "select 1" + repeat(" + 1", 2999), "3000"},
        Case{"VariableSum", "declare @v int = 1 select @v" + repeat(" + @v", 2999), "3000"},
        Case{"VariableDifference", "declare @v int = 1 select 9000" + repeat(" - @v", 3000), "6000"},
        Case{"MixedSigns", "declare @v int = 2 select 1" + repeat(" + @v - 1", 1000), "1001"},
        Case{"FloatSum", "declare @f float = 0.5 select @f" + repeat(" + @f", 999), "500"},
        Case{"Concatenation", "declare @s varchar(1) = 'a' select len(@s" + repeat(" + @s", 999) + ")", "1000"},
        Case{"AndChain", "select 1 where 1 = 1" + repeat(" and 1 = 1", 5999), "1"},
        Case{"AndChainFalse", "select 1 where 1 = 1" + repeat(" and 1 = 1", 5999) + " and 1 = 0", ""},
        Case{"OrChain", "select 2 where 1 = 0" + repeat(" or 1 = 0", 5999) + " or 2 = 2", "2"},
        Case{"InsideParentheses", "select 1 where (1 = 1" + repeat(" and 1 = 1", 3000) + ") or 1 = 0", "1"},
        // Products are written nested, as deep as they are long: past the storage's depth, SQL Server's 191.
        Case{"LongProduct", "declare @f float = 1 select @f" + repeat(" * @f", 3000), kTooDeep},
        Case{"ShortProduct", "declare @f float = 1 select @f" + repeat(" * @f", 20), "1"},
        Case{"OverflowStillChecked", "declare @v int = 2147483647 select @v + @v + @v",
             "error 8115/2/16 Arithmetic overflow error converting expression to data type int."},
        Case{"ShortChainOverflow", "declare @v int = 2147483647 select @v + 1",
             "error 8115/2/16 Arithmetic overflow error converting expression to data type int."},
        Case{"TooManyTerms", "select 1 where 1 = 1" + repeat(" and 1 = 1", 70000),
             "error 8632/2/17 Internal error: An expression services limit has been reached. Please look for "
             "potentially complex expressions in your query, and try to simplify them."}));

const std::string kZeros40(40, '0');
const std::string kZeros25(25, '0');

INSTANTIATE_TEST_SUITE_P(
    Numbers, Limits,
    ::testing::Values(
        Case{"FractionBeyond38", "select cast(0." + kZeros40 + "1 as decimal(38, 0))",
             "error 1007/1/15 The number '0." + kZeros40 +
                 "1' is out of the range for numeric representation (maximum precision 38)."},
        Case{"ProductBeyond38", "select 0." + kZeros40 + "1 * 0." + kZeros40 + "1",
             "error 1007/1/15 The number '0." + kZeros40 +
                 "1' is out of the range for numeric representation (maximum precision 38)."},
        Case{"IntegerBeyond38", "select -1" + kZeros40,
             "error 1007/1/15 The number '1" + kZeros40 +
                 "' is out of the range for numeric representation (maximum precision 38)."},
        Case{"FractionWithin38", "select cast(0." + kZeros25 + "1 as decimal(38, 0))", "0"},
        Case{"SmallProduct", "select cast(0.5 * 0.5 as decimal(10, 2))", "0.25"},
        Case{"RescaleBeyond128Bits", "select cast(12345678901234567.8 as decimal(38, 37))",
             "error 8115/2/16 Arithmetic overflow error converting numeric to data type numeric."},
        Case{"DateFromHugeNumber", "select cast(cast(9000000000000000 as bigint) as datetime)",
             "error 242/3/16 The conversion of a bigint data type to a datetime data type resulted in an out-of-range "
             "value."},
        Case{"DateFromHugeFloat", "select cast(1e300 as datetime)",
             "error 242/3/16 The conversion of a float data type to a datetime data type resulted in an out-of-range "
             "value."},
        // A text column's length is the largest int; converting it once overflowed while packing its type.
        Case{"TextColumnConverted",
             "create table tx (x text) insert into tx values ('abc') select cast(x as varchar(10)) from tx", "abc"},
        Case{"DateTextWithHugeFields", "select cast('1/1/99999999999999999999' as datetime)",
             "error 241/1/16 Conversion failed when converting date and/or time from character string."}));

INSTANTIATE_TEST_SUITE_P(
    Texts, Limits,
    ::testing::Values(
        Case{"KillBeyondAnyNumber", "kill 99999999999999999999",
             "error 6101/1/16 Process ID 99999999999999999999 is not a valid process ID. Choose a number between 1 "
             "and 32767."},
        // The storage cannot hold a table of computed columns only; its own words stay inside.
        Case{"OnlyComputedColumns", "create table t (a as 1)",
             "error 8630/1/17 Internal Query Processor Error: The query processor encountered an unexpected error "
             "during execution."},
        Case{"IdentitySeedBeyondBigint", "create table t (a int identity(99999999999999999999, 1))",
             "error 8115/2/16 Arithmetic overflow error converting expression to data type bigint."},
        // The scale's digits once went through an int conversion that threw for them.
        Case{"ScaleBeyondAnyNumber", "declare @d decimal(18, 99999999999)",
             "error 1001/1/15 Line 1: Length or precision specification 99999999999 is invalid."}));

// A string literal with a NUL inside is the same value as a parameter holding it.
TEST(Literals, NulInsideAStringIsKeptLikeAParameter) {
    EngineHarness h;
    const std::string value("a\0b", 3);
    Recorded literal = h.run("select datalength('" + value + "') as n, '" + value + "' as s");
    Recorded parameter = h.runParameterized("select datalength(@p) as n, @p as s", "@p varchar(10)", {value});
    EXPECT_EQ(literal.firstError(), "");
    EXPECT_EQ(literal.rows(), parameter.rows());
    EXPECT_EQ(literal.rows(), std::vector<std::string>{"3|" + value});
}

// While it lives, no file this process writes may grow past `bytes`: the disk is "full".
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

// A write the operating system refuses (here: the file may grow no larger) is
// SQL Server's 823, not SQLite's text, and the session goes on once space is back.
TEST(Storage, RefusedWriteIsSqlServersIoError) {
    EngineHarness h;
    ASSERT_EQ(h.run("create table t (v varchar(8000))").firstError(), "");
    std::string first;
    {
        FileSizeLimit limit(1000003);
        for (int k = 0; k < 400 && first.empty(); ++k)
            first = h.run("insert into t values ('" + std::string(8000, 'x') + "')").firstError();
    }
    EXPECT_EQ(first.substr(0, first.find(" to SQL Server")),
              "error 823/2/24 The operating system returned error 1117(The request could not be performed because of "
              "an I/O device error.)");
    EXPECT_EQ(h.run("insert into t values ('after') select count(*) from t where v = 'after'").rows(),
              std::vector<std::string>{"1"});
}

// Values the wire can carry but their type cannot hold are refused, not stored altered.
struct BadParameter {
    const char* name;
    RpcParam param;
    const char* declaration;
    std::string expected;
};

void PrintTo(const BadParameter& c, std::ostream* os) { *os << c.name; }

RpcParam dateParameter(SqlType type, int32_t days, uint64_t nanos100) {
    RpcParam p;
    p.name = "@P1";
    p.type = storage::defaultTypeInfo(type);
    p.value = DateTimeValue{days, 0, nanos100};
    return p;
}

RpcParam decimalParameter(uint8_t precision, uint8_t scale, __int128 unscaled) {
    RpcParam p;
    p.name = "@P1";
    p.type = storage::defaultTypeInfo(SqlType::Decimal);
    p.type.precision = precision;
    p.type.scale = scale;
    p.value = Decimal{unscaled};
    return p;
}

std::string invalidInstance(const char* type) {
    return std::string("error 8023/1/16 The incoming tabular data stream (TDS) remote procedure call (RPC) protocol "
                       "stream is incorrect. Parameter 3 (\"@P1\"): The supplied value is not a valid instance of data "
                       "type ") +
           type +
           ". Check the source data for invalid values. An example of an invalid value is data of numeric type with "
           "scale greater than precision.";
}

// Days are counted from 1900-01-01; 9999-12-31 is day 2958463.
constexpr int32_t kLastDay = 2958463;

class Parameters : public ::testing::TestWithParam<BadParameter> {};

TEST_P(Parameters, OutsideTheirTypeAreRefused) {
    EngineHarness h;
    Recorded out;
    RecordingSink sink(out);
    h.session().executeParameterized("select @P1 as v", GetParam().declaration, {GetParam().param}, sink);
    EXPECT_EQ(outcome(out), GetParam().expected);
    EXPECT_EQ(h.run("select 1 as a").rows(), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(
    Values, Parameters,
    ::testing::Values(
        BadParameter{"Datetime2AfterYear9999", dateParameter(SqlType::DateTime2, kLastDay + 1, 0), "@P1 datetime2",
                     invalidInstance("datetime2")},
        BadParameter{"DateAfterYear9999", dateParameter(SqlType::Date, kLastDay + 5000, 0), "@P1 date",
                     invalidInstance("date")},
        BadParameter{"TimePastMidnight", dateParameter(SqlType::Time, 0, 864000000000ULL), "@P1 time",
                     invalidInstance("time")},
        BadParameter{"DecimalWiderThanItsPrecision", decimalParameter(5, 0, 123456), "@P1 decimal(5, 0)",
                     invalidInstance("decimal")},
        // Within decimal(38, 0) but wider than the 64 bits the engine holds a decimal in: refused, not cut.
        BadParameter{"DecimalBeyond64Bits", decimalParameter(38, 0, static_cast<__int128>(1) << 70),
                     "@P1 decimal(38, 0)",
                     "error 8115/2/16 Arithmetic overflow error converting numeric to data type numeric."},
        BadParameter{"LastDayIsFine", dateParameter(SqlType::Date, kLastDay, 0), "@P1 date", "9999-12-31"}));

}  // namespace
}  // namespace standin::test
