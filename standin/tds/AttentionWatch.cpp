#include "AttentionWatch.h"

#include <sys/socket.h>

#include "Packets.h"

namespace standin::tds {

namespace {
constexpr auto kLookInterval = std::chrono::milliseconds(1);
}

void AttentionWatch::start() {
    seen_ = false;
    nextLook_ = std::chrono::steady_clock::now() + kLookInterval;
}

bool AttentionWatch::poll() {
    if (seen_) return true;
    auto now = std::chrono::steady_clock::now();
    if (now < nextLook_) return false;
    nextLook_ = now + kLookInterval;
    uint8_t header[kHeaderSize];
    ssize_t got = ::recv(socket_.fd(), header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    // Anything but a whole attention header stays for the request loop.
    if (got != ssize_t(kHeaderSize) || header[0] != uint8_t(PacketType::Attention)) return false;
    if (::recv(socket_.fd(), header, sizeof header, MSG_DONTWAIT) != ssize_t(kHeaderSize)) return false;
    seen_ = true;
    received_();
    return true;
}

}  // namespace standin::tds
