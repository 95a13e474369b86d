// The server's log: whole lines, never interleaved between threads.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace standin::tds {

class Log {
public:
    explicit Log(std::ostream& out) : out_(out) {}
    void line(const std::string& text) {
        std::lock_guard lock(mutex_);
        out_ << "sqlserver-standin: " << text << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
};

}  // namespace standin::tds
