#include "LoginThrottle.h"

#include <algorithm>

namespace standin::tds {
namespace {
// Beyond this many addresses, those quiet the longest are forgotten first.
constexpr size_t kMaxAddresses = 4096;
}  // namespace

LoginThrottle::LoginThrottle(std::chrono::milliseconds firstDelay, std::chrono::milliseconds maxDelay,
                             std::chrono::milliseconds forgetAfter)
    : firstDelay_(firstDelay), maxDelay_(std::max(maxDelay, firstDelay)), forgetAfter_(forgetAfter) {}

std::chrono::milliseconds LoginThrottle::delayFor(int failures) const {
    auto delay = firstDelay_;
    for (int i = 1; i < failures && delay < maxDelay_; ++i) delay *= 2;
    return std::min(delay, maxDelay_);
}

LoginThrottle::Answer LoginThrottle::failed(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxAddresses && !entries_.count(address)) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = now - it->second.lastAnswer > forgetAfter_ ? entries_.erase(it) : std::next(it);
        if (entries_.size() >= kMaxAddresses) {
            auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastAnswer < b.second.lastAnswer;
            });
            entries_.erase(oldest);
        }
    }
    Entry& entry = entries_[address];
    if (entry.failures > 0 && now - entry.lastAnswer > forgetAfter_) entry.failures = 0;
    ++entry.failures;
    // Queued behind this address's previous answer.
    Clock::time_point start = entry.failures > 1 ? std::max(now, entry.lastAnswer) : now;
    entry.lastAnswer = start + delayFor(entry.failures);
    return Answer{entry.lastAnswer, entry.failures};
}

void LoginThrottle::succeeded(const std::string& address) {
    std::lock_guard lock(mutex_);
    entries_.erase(address);
}

}  // namespace standin::tds
