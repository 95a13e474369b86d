/*
 * Tracks the run's progress against a clock passed in and writes it to one stream. Step prints a
 * timestamped line after ending any bar line. TableStarted records the current catalogue position
 * and redraws the bar on a terminal. TableCopied adds the table's rows and draws again. Elapsed
 * time counts from construction, and the estimate counts from the first table.
 */
#include "cli/ProgressDisplay.h"

#include <cstdio>

namespace cli {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

ProgressDisplay::ProgressDisplay(std::ostream& out, bool terminal, std::function<Clock::time_point()> now)
    : out_(out), terminal_(terminal), now_(std::move(now)), start_(now_())
{
}

std::string ProgressDisplay::Duration(Clock::duration duration)
{
    const long long total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    char text[32];
    // Example: 3725 seconds gives "1:02:05", and 125 seconds gives "02:05".
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    return text;
}

void ProgressDisplay::Step(const std::string& text)
{
    Finish();
    out_ << "[" << Duration(now_() - start_) << "] " << text << "\n" << std::flush;
}

void ProgressDisplay::TableStarted(std::size_t index, std::size_t count, const std::string& table)
{
    // The copy start is taken on the first table only, so the estimate measures copying and not
    // the steps before it.
    if (!copying_) {
        copying_ = true;
        copyStart_ = now_();
    }
    index_ = index;
    count_ = count;
    table_ = table;
    // Tables the source lacks pass quickly; only the bar shows them.
    if (terminal_)
        Draw("");
}

void ProgressDisplay::TableCopied(std::int64_t rows)
{
    ++tablesCopied_;
    // A negative count means none was reported, so the table still counts as copied but adds no
    // rows.
    if (rows > 0)
        rowsCopied_ += rows;
    Draw(rows >= 0 ? std::to_string(rows) + " rows" : "rows not counted");
}

std::string ProgressDisplay::Estimate() const
{
    // Tables done so far at the average pace so far: rough, but it only
    // has to say minutes or hours.
    const std::size_t done = index_ + 1;
    if (!copying_ || done < 2 || count_ == 0)
        return "estimating";
    const Clock::duration spent = now_() - copyStart_;
    // Example: entry index 3 of 10, with 2 minutes spent, gives done = 4, so 6 × 2 / 4 = 3 minutes
    // left.
    const auto left = spent * static_cast<long long>(count_ - done) / static_cast<long long>(done);
    return "about " + Duration(left) + " left";
}

void ProgressDisplay::Draw(const std::string& detail)
{
    const std::string position = "table " + std::to_string(index_ + 1) + " of " + std::to_string(count_);
    const std::string name = table_.empty() ? "(empty entry)" : table_;
    const std::string figures = std::to_string(rowsCopied_) + " rows copied, " + Duration(now_() - start_) +
                                " elapsed, " + Estimate();
    // Off a terminal every draw is a full line, so a log keeps one line per table event.
    if (!terminal_) {
        out_ << "[" << Duration(now_() - start_) << "] " << position << " " << name << ": " << detail << "; "
             << figures << "\n"
             << std::flush;
        return;
    }
    // Example: entry 5 of 20 fills 5 × 30 / 20 = 7 cells by integer division, and the rest are
    // dots.
    const std::size_t filled = count_ ? (index_ + 1) * kBarWidth / count_ : 0;
    std::string bar(filled, '#');
    bar.resize(kBarWidth, '.');
    // Carriage return and erase-to-end-of-line redraw the bar in place.
    out_ << "\r\x1b[K[" << bar << "] " << position << " " << name << " | " << figures << std::flush;
    barOnLine_ = true;
}

void ProgressDisplay::Finish()
{
    // Only a drawn bar leaves the cursor mid-line, so plain output gets no blank lines from this.
    if (barOnLine_) {
        out_ << "\n" << std::flush;
        barOnLine_ = false;
    }
}

}  // namespace cli
