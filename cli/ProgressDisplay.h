// The run's progress on the companion's output: a bar redrawn in place on a
// terminal, one plain line per step otherwise (logs, pipes, scripts).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace cli {

class ProgressDisplay {
public:
    using Clock = std::chrono::steady_clock;

    ProgressDisplay(std::ostream& out, bool terminal, std::function<Clock::time_point()> now = Clock::now);

    // A step outside the table copy, e.g. "restoring DerevEvivEdoriv".
    void Step(const std::string& text);
    // The run starts on catalogue entry `index` (0-based) of `count`.
    void TableStarted(std::size_t index, std::size_t count, const std::string& table);
    // The current table's copy statement completed with `rows` rows (-1: no count).
    void TableCopied(std::int64_t rows);
    // Ends the bar's line, so that what follows starts on a line of its own.
    void Finish();

    std::int64_t RowsCopied() const { return rowsCopied_; }
    std::size_t TablesCopied() const { return tablesCopied_; }

    // "1:02:03" or "02:03".
    static std::string Duration(Clock::duration duration);

private:
    void Draw(const std::string& detail);
    std::string Estimate() const;

    std::ostream& out_;
    bool terminal_;
    std::function<Clock::time_point()> now_;
    Clock::time_point start_;
    Clock::time_point copyStart_{};
    bool copying_ = false;
    bool barOnLine_ = false;
    std::size_t index_ = 0;
    std::size_t count_ = 0;
    std::string table_;
    std::int64_t rowsCopied_ = 0;
    std::size_t tablesCopied_ = 0;
};

}  // namespace cli
