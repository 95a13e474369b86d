// File work that must survive a crash announces itself first: an intent is a
// small file in the data directory's "intents" folder, written whole
// (temporary file, fsync, rename) before the work touches any file and
// removed once the work is done. At start-up every intent still present
// belongs to work a crash cut short, which recovery then completes or undoes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace standin::files {

// An intent's content: a kind ("drop", "restore", "backup") and lines of
// fields. Fields may hold any byte but newline and NUL; they are escaped.
struct Intent {
    std::string kind;
    std::vector<std::vector<std::string>> lines;
};

class IntentLog {
public:
    IntentLog() = default;
    explicit IntentLog(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Writes `intent` durably and returns its path; throws std::system_error.
    std::filesystem::path record(const Intent& intent) const;
    // Replaces the intent at `path` durably; throws std::system_error.
    void rewrite(const std::filesystem::path& path, const Intent& intent) const;
    // Removes a finished intent (and syncs the folder).
    void finish(const std::filesystem::path& path) const;

    struct Pending {
        std::filesystem::path path;
        Intent intent;
    };
    // Intents left by an earlier run, oldest first; unreadable ones are
    // removed (they were never complete, so no work followed them).
    std::vector<Pending> pending() const;

private:
    std::filesystem::path folder_;
};

// Removes the temporary files that a PendingFile for `target` may have left
// beside it (".NAME.tmp-*"). Returns how many were removed.
int removeStrayTemporaries(const std::filesystem::path& target);

}  // namespace standin::files
