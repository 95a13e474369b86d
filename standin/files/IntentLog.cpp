#include "IntentLog.h"

#include "FieldEscaping.h"
#include "FileHandle.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

// An intent file:
//   VZINTENT 1 <kind>
//   <field> <field> ...      (one line per entry, fields separated by one blank)
//   end
// Bytes up to blank, '%' and DEL inside a field are written as %XX.

namespace standin::files {
namespace {

constexpr const char* kMagic = "VZINTENT 1";

bool unescape(const std::string& field, std::string& out)
{
    return unescapeField(field, out) == FieldError::None;
}

std::string textOf(const Intent& intent)
{
    std::string text = std::string(kMagic) + " " + escapeField(intent.kind) + "\n";
    for (const auto& line : intent.lines) {
        for (std::size_t i = 0; i < line.size(); ++i)
            text += (i ? " " : "") + escapeField(line[i]);
        text += "\n";
    }
    return text + "end\n";
}

bool parse(const std::string& text, Intent& intent)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line.rfind(std::string(kMagic) + " ", 0) != 0)
        return false;
    if (!unescape(line.substr(std::string(kMagic).size() + 1), intent.kind))
        return false;
    bool ended = false;
    while (std::getline(in, line)) {
        if (line == "end") {
            ended = true;
            break;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t blank = line.find(' ', start);
            std::string field;
            if (!unescape(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start), field))
                return false;
            fields.push_back(std::move(field));
            if (blank == std::string::npos)
                break;
            start = blank + 1;
        }
        intent.lines.push_back(std::move(fields));
    }
    return ended;
}

void writeWhole(const std::filesystem::path& path, const Intent& intent)
{
    const std::string text = textOf(intent);
    PendingFile pending(path);
    pending.handle().writeAll(text.data(), text.size());
    pending.commit();
}

}  // namespace

std::filesystem::path IntentLog::record(const Intent& intent) const
{
    std::filesystem::create_directories(folder_);
    // Names sort in the order the intents were made.
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char name[96];
    std::snprintf(name, sizeof name, "%020lld-%d-%06u.intent",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                  static_cast<int>(::getpid()), counter++ % 1000000u);
    const std::filesystem::path path = folder_ / name;
    writeWhole(path, intent);
    return path;
}

void IntentLog::rewrite(const std::filesystem::path& path, const Intent& intent) const { writeWhole(path, intent); }

void IntentLog::finish(const std::filesystem::path& path) const
{
    ::unlink(path.c_str());
    syncFolder(folder_);
}

std::vector<IntentLog::Pending> IntentLog::pending() const
{
    std::vector<Pending> out;
    std::error_code ec;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const auto& path : names) {
        Pending p{path, {}};
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (path.extension() == ".intent" && parse(text.str(), p.intent)) {
            out.push_back(std::move(p));
        } else {
            // A temporary file of an intent that was never put in place.
            std::filesystem::remove(path, ec);
        }
    }
    return out;
}

int removeStrayTemporaries(const std::filesystem::path& target)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code removeError;
            if (std::filesystem::remove(entry.path(), removeError))
                ++removed;
        }
    }
    return removed;
}

}  // namespace standin::files
