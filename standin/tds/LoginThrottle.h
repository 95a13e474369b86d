// Slows password guessing: each failed login from an address is answered
// later than the one before (doubling up to a ceiling), and failures from one
// address are answered one after another, so parallel connections do not
// multiply the rate. A quiet spell or a successful login forgets the address.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace standin::tds {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    LoginThrottle(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay,
                  std::chrono::milliseconds forgetAfter = std::chrono::minutes(10));

    struct Answer {
        Clock::time_point at;  // when to send the 18456
        int failures = 0;      // this address's failures in a row, this one included
    };
    Answer failed(const std::string& address, Clock::time_point now);
    void succeeded(const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastAnswer;
    };
    std::chrono::milliseconds delayFor(int failures) const;

    std::chrono::milliseconds firstDelay_;
    std::chrono::milliseconds maxDelay_;
    std::chrono::milliseconds forgetAfter_;
    std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace standin::tds
