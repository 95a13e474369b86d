// Parameter values the wire format can carry but their type cannot hold (a
// datetime2 or date after 9999-12-31) sent as a client's RPC: the server answers
// with SQL Server's 8023 and keeps the connection.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "StandinProcess.h"
#include "TdsClient.h"

namespace standin::fixture {
namespace {

// Days from 0001-01-01 to 9999-12-31, the last day a date can hold.
constexpr uint32_t kLastDay = 3652058;

void put16(ByteString& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(ByteString& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void ntextParameter(ByteString& out, const std::string& text) {
    static const uint8_t collation[5] = {0x01, 0x04, 0xD0, 0x00, 0x00};
    ByteString bytes = utf16le(text);
    out.push_back(0);  // no name
    out.push_back(0);  // status
    out.push_back(0x63);
    put32(out, uint32_t(bytes.size()));
    out.insert(out.end(), collation, collation + 5);
    put32(out, uint32_t(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// sp_executesql N'SELECT @P1', N'@P1 <declared>', @P1 = <days> as datetime2(7) or date.
ByteString datePayload(bool datetime2, uint32_t days) {
    ByteString out = allHeaders();
    put16(out, 0xFFFF);
    put16(out, 10);  // sp_executesql
    put16(out, 0);
    ntextParameter(out, "SELECT @P1 AS v");
    ntextParameter(out, datetime2 ? "@P1 datetime2" : "@P1 date");
    ByteString name = utf16le("@P1");
    out.push_back(uint8_t(name.size() / 2));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);  // status
    if (datetime2) {
        out.push_back(0x2A);
        out.push_back(7);  // scale
        out.push_back(8);  // 5 bytes of time, 3 of date
        for (int i = 0; i < 5; ++i) out.push_back(0);
    } else {
        out.push_back(0x28);
        out.push_back(3);
    }
    for (int i = 0; i < 3; ++i) out.push_back(uint8_t(days >> (8 * i)));
    return out;
}

// The number of the first token when it is an ERROR, else nothing.
std::optional<uint32_t> firstErrorNumber(const ByteString& tokens) {
    if (tokens.size() < 7 || tokens[0] != 0xAA) return std::nullopt;
    return uint32_t(tokens[3]) | uint32_t(tokens[4]) << 8 | uint32_t(tokens[5]) << 16 | uint32_t(tokens[6]) << 24;
}

struct DateCase {
    const char* name;
    bool datetime2;
    uint32_t days;
    std::optional<uint32_t> error;
};

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class ParameterRange : public ::testing::TestWithParam<DateCase> {};

TEST_P(ParameterRange, DateBeyondItsTypeIsRefusedAndTheConnectionGoesOn) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    client.sendMessage(0x03, datePayload(GetParam().datetime2, GetParam().days));
    auto response = client.receive();
    ASSERT_TRUE(response);
    EXPECT_EQ(firstErrorNumber(response->tokens), GetParam().error);
    auto after = client.batch("select 1");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tokens.at(0), 0x81) << "a result set follows";
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ParameterRange,
    ::testing::Values(DateCase{"Datetime2OnTheLastDay", true, kLastDay, std::nullopt},
                      DateCase{"Datetime2TheDayAfter", true, kLastDay + 1, 8023u},
                      DateCase{"DateAtTheWiresLargestDay", false, 0xFFFFFF, 8023u},
                      DateCase{"DateOnTheLastDay", false, kLastDay, std::nullopt}));

}  // namespace
}  // namespace standin::fixture
