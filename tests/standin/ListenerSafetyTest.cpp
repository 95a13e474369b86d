// The listener's safety rules on their own: where it may listen without a
// password, how failed logins are slowed, and which LOGIN7 layouts it reads.
#include <gtest/gtest.h>

#include "Login.h"
#include "LoginThrottle.h"
#include "Server.h"

namespace standin::tds {
namespace {

using namespace std::chrono_literals;

struct BindCase {
    const char* address;
    const char* password;
    BindCheck::Verdict verdict;
};

void PrintTo(const BindCase& c, std::ostream* out) { *out << c.address << " password '" << c.password << "'"; }

class BindAddressTest : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindAddressTest, BeyondLoopbackNeedsAPasswordAndWarns) {
    auto check = checkBindAddress(GetParam().address, GetParam().password);
    EXPECT_EQ(check.verdict, GetParam().verdict) << check.message;
    if (check.verdict != BindCheck::Quiet) {
        EXPECT_NE(check.message.find(GetParam().address), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BindAddressTest,
                         ::testing::Values(BindCase{"127.0.0.1", "", BindCheck::Quiet},
                                           BindCase{"127.4.5.6", "", BindCheck::Quiet},
                                           BindCase{"127.0.0.1", "pw", BindCheck::Quiet},
                                           BindCase{"0.0.0.0", "", BindCheck::Refuse},
                                           BindCase{"192.168.1.10", "", BindCheck::Refuse},
                                           BindCase{"128.0.0.1", "", BindCheck::Refuse},
                                           BindCase{"0.0.0.0", "pw", BindCheck::Warn},
                                           BindCase{"10.0.0.1", "pw", BindCheck::Warn},
                                           // Left to the listener, which refuses what is not an IPv4 address.
                                           BindCase{"localhost", "", BindCheck::Quiet}));

LoginThrottle::Clock::time_point at(std::chrono::milliseconds offset) {
    return LoginThrottle::Clock::time_point(std::chrono::hours(1) + offset);
}

TEST(LoginThrottle, DelayDoublesPerFailureUpToTheCeiling) {
    LoginThrottle throttle(100ms, 1000ms);
    const std::chrono::milliseconds expected[] = {100ms, 200ms, 400ms, 800ms, 1000ms, 1000ms};
    auto now = at(0ms);
    int failures = 0;
    for (auto delay : expected) {
        auto answer = throttle.failed("10.0.0.1", now);
        EXPECT_EQ(answer.failures, ++failures);
        EXPECT_EQ(answer.at - now, delay) << "failure " << failures;
        now = answer.at + 1ms;  // the client tries again once answered
    }
}

TEST(LoginThrottle, ParallelAttemptsFromOneAddressQueueBehindEachOther) {
    LoginThrottle throttle(100ms, 1000ms);
    auto now = at(0ms);
    auto first = throttle.failed("10.0.0.1", now);
    auto second = throttle.failed("10.0.0.1", now);
    auto third = throttle.failed("10.0.0.1", now);
    EXPECT_EQ(first.at, now + 100ms);
    EXPECT_EQ(second.at, first.at + 200ms);
    EXPECT_EQ(third.at, second.at + 400ms);
    // Another address is not held up.
    EXPECT_EQ(throttle.failed("10.0.0.2", now).at, now + 100ms);
}

TEST(LoginThrottle, SuccessOrAQuietSpellStartsOver) {
    LoginThrottle throttle(100ms, 1000ms, 60'000ms);
    auto now = at(0ms);
    throttle.failed("10.0.0.1", now);
    throttle.failed("10.0.0.1", now);
    throttle.succeeded("10.0.0.1");
    EXPECT_EQ(throttle.failed("10.0.0.1", now).failures, 1);
    auto later = now + 10min;
    auto answer = throttle.failed("10.0.0.1", later);
    EXPECT_EQ(answer.failures, 1);
    EXPECT_EQ(answer.at, later + 100ms);
}

// A LOGIN7 as TDS 7.0 and 7.1 clients send it: the fixed part ends at byte 86.
std::vector<uint8_t> shortLogin7(uint32_t version) {
    std::vector<uint8_t> out(86, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    put32(4, version);
    put32(8, 4096);
    size_t offset = 86;
    auto text = [&](size_t entry, const std::string& ascii) {
        put16(entry, uint16_t(offset));
        put16(entry + 2, uint16_t(ascii.size()));
        for (char c : ascii) {
            out.push_back(uint8_t(c));
            out.push_back(0);
        }
        offset += ascii.size() * 2;
    };
    for (size_t entry = 36; entry < 86; entry += 4) put16(entry, 86);
    text(36, "host");
    text(40, "sa");
    text(68, "master");
    put32(0, uint32_t(out.size()));
    return out;
}

TEST(Login7, ShortFixedPartOfTds70And71IsRead) {
    for (uint32_t version : {kTds70, kTds71, kTds71 + 1}) {
        Login7 login = parseLogin7(shortLogin7(version));
        EXPECT_EQ(login.tdsVersion, version);
        EXPECT_EQ(login.hostName, "host");
        EXPECT_EQ(login.userName, "sa");
        EXPECT_EQ(login.database, "master");
    }
    // From 7.2 on, the same bytes would overlap the longer fixed part.
    EXPECT_THROW(parseLogin7(shortLogin7(0x72090002)), ProtocolError);
}

}  // namespace
}  // namespace standin::tds
