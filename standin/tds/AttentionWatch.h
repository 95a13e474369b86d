// Notices an attention from the client while a request runs. The connection
// thread itself looks at the socket now and then (at most once a
// millisecond, when the engine asks whether to stop), so a request costs no
// thread hand-off and quick requests no extra system call.
#pragma once

#include <chrono>
#include <functional>

#include "Socket.h"

namespace standin::tds {

class AttentionWatch {
public:
    // `received` runs when an attention is taken off the socket.
    AttentionWatch(Socket& socket, std::function<void()> received)
        : socket_(socket), received_(std::move(received)) {}

    // A request starts: nothing seen yet.
    void start();
    // True once an attention arrived during this request; the attention
    // packet has then been taken off the socket.
    bool poll();
    bool seen() const { return seen_; }

private:
    Socket& socket_;
    std::function<void()> received_;
    bool seen_ = false;
    std::chrono::steady_clock::time_point nextLook_;
};

}  // namespace standin::tds
