#include "DatabaseList.h"

#include "Crc32c.h"
#include "FieldEscaping.h"
#include "FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <system_error>

// The list file is text, one record per line, fields separated by one blank:
//   VZDATABASES 1
//   db <dbid> <created, microseconds since 1970 UTC> <name>
//   file <fileId> <D|L> <size in bytes> <logical name> <physical path>
//   end <number of db lines> <CRC-32C of every byte before this line, 8 hex digits>
// Bytes up to blank, '%' and DEL inside a field are written as %XX.

namespace standin::files {
namespace {

constexpr const char* kFirstLine = "VZDATABASES 1";
constexpr uint64_t kMaxListFileSize = 64u << 20;

struct LineError {
    std::string why;
};

std::string unescaped(std::string_view field)
{
    std::string out;
    switch (unescapeField(field, out)) {
    case FieldError::CutShort:
        throw LineError{"a %-escape is cut short"};
    case FieldError::NotHexadecimal:
        throw LineError{"a %-escape is not hexadecimal"};
    case FieldError::None:
        break;
    }
    return out;
}

std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        fields.push_back(line.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
        if (blank == std::string_view::npos)
            return fields;
        start = blank + 1;
    }
}

template <typename Int>
Int number(std::string_view text, Int low, Int high, const char* what)
{
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw LineError{std::string(what) + " '" + std::string(text) + "' is not a number in range"};
    return value;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void checkRecord(const DatabaseRecord& record)
{
    if (record.name.empty())
        throw std::invalid_argument("a database needs a name");
    if (record.dbid < 1 || record.dbid > DatabaseList::kLastId)
        throw std::invalid_argument("dbid " + std::to_string(record.dbid) + " is out of range");
    for (const DatabaseFile& file : record.files)
        if (file.logicalName.empty() || file.physicalPath.empty())
            throw std::invalid_argument("a file of database '" + record.name + "' lacks a name or a path");
}

}  // namespace

bool sameDatabaseName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

const DatabaseFile* DatabaseRecord::dataFile() const
{
    for (const DatabaseFile& file : files)
        if (file.type == FileType::Data)
            return &file;
    return nullptr;
}

int DatabaseList::systemDatabaseId(std::string_view name)
{
    if (sameDatabaseName(name, "master"))
        return kMasterId;
    if (sameDatabaseName(name, "tempdb"))
        return kTempdbId;
    if (sameDatabaseName(name, "model"))
        return kModelId;
    if (sameDatabaseName(name, "msdb"))
        return kMsdbId;
    return 0;
}

const DatabaseRecord* DatabaseList::find(std::string_view name) const
{
    for (const DatabaseRecord& record : databases_)
        if (sameDatabaseName(record.name, name))
            return &record;
    return nullptr;
}

const DatabaseRecord* DatabaseList::find(int dbid) const
{
    for (const DatabaseRecord& record : databases_)
        if (record.dbid == dbid)
            return &record;
    return nullptr;
}

int DatabaseList::nextId(std::string_view name) const
{
    if (const int system = systemDatabaseId(name))
        return system;
    int candidate = kFirstUserId;
    for (const DatabaseRecord& record : databases_) {  // dbid order
        if (record.dbid < candidate)
            continue;
        if (record.dbid > candidate)
            break;
        ++candidate;
    }
    return candidate <= kLastId ? candidate : 0;
}

const DatabaseRecord& DatabaseList::add(DatabaseRecord record)
{
    if (record.dbid == 0) {
        record.dbid = nextId(record.name);
        if (record.dbid == 0)
            throw std::invalid_argument("no database id is free");
    }
    checkRecord(record);
    if (find(record.name))
        throw std::invalid_argument("database '" + record.name + "' is already listed");
    if (find(record.dbid))
        throw std::invalid_argument("dbid " + std::to_string(record.dbid) + " is already taken");
    auto at = std::find_if(databases_.begin(), databases_.end(),
                           [&](const DatabaseRecord& r) { return r.dbid > record.dbid; });
    return *databases_.insert(at, std::move(record));
}

void DatabaseList::replace(DatabaseRecord record)
{
    checkRecord(record);
    auto it = std::find_if(databases_.begin(), databases_.end(),
                           [&](const DatabaseRecord& r) { return r.dbid == record.dbid; });
    if (it == databases_.end())
        throw std::invalid_argument("dbid " + std::to_string(record.dbid) + " is not listed");
    const DatabaseRecord* sameName = find(record.name);
    if (sameName && sameName->dbid != record.dbid)
        throw std::invalid_argument("database '" + record.name + "' is already listed");
    *it = std::move(record);
}

bool DatabaseList::remove(std::string_view name)
{
    auto it = std::find_if(databases_.begin(), databases_.end(),
                           [&](const DatabaseRecord& r) { return sameDatabaseName(r.name, name); });
    if (it == databases_.end())
        return false;
    databases_.erase(it);
    return true;
}

void DatabaseList::save(const std::filesystem::path& folder) const
{
    std::string text = std::string(kFirstLine) + "\n";
    for (const DatabaseRecord& record : databases_) {
        text += "db " + std::to_string(record.dbid) + " " + std::to_string(record.created.time_since_epoch().count()) +
                " " + escapeField(record.name) + "\n";
        for (const DatabaseFile& file : record.files) {
            text += "file " + std::to_string(file.fileId) + " " + static_cast<char>(file.type) + " " +
                    std::to_string(file.size) + " " + escapeField(file.logicalName) + " " + escapeField(file.physicalPath) +
                    "\n";
        }
    }
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", crc32c(0, text.data(), text.size()));
    text += "end " + std::to_string(databases_.size()) + " " + crc + "\n";

    PendingFile pending(folder / kFileName);
    pending.handle().writeAll(text.data(), text.size());
    pending.commit();
}

DatabaseList DatabaseList::load(const std::filesystem::path& folder)
{
    const std::filesystem::path path = folder / kFileName;
    FileHandle handle;
    std::string text;
    try {
        handle = FileHandle::openForReading(path);
        const uint64_t size = handle.size();
        if (size > kMaxListFileSize)
            throw DatabaseListError("the database list '" + path.string() + "' is too large to be sound");
        text.resize(static_cast<std::size_t>(size));
        if (handle.readAt(0, text.data(), text.size()) != text.size())
            throw DatabaseListError("the database list '" + path.string() + "' shrank while it was read");
    } catch (const std::system_error& e) {
        if (e.code().value() == ENOENT)
            return {};
        throw DatabaseListError("cannot read the database list '" + path.string() + "': " + e.code().message());
    }

    DatabaseList list;
    int lineNumber = 0;
    try {
        std::size_t start = 0;
        std::size_t dbLines = 0;
        int lastDbid = 0;
        bool ended = false;
        while (start < text.size()) {
            ++lineNumber;
            const std::size_t newline = text.find('\n', start);
            if (newline == std::string::npos)
                throw LineError{"the last line is not complete"};
            const std::string_view line(text.data() + start, newline - start);
            if (ended)
                throw LineError{"lines follow the end line"};
            const std::vector<std::string_view> f = fieldsOf(line);
            if (lineNumber == 1) {
                if (line != kFirstLine)
                    throw LineError{"this is not a database list of this server"};
            } else if (f[0] == "db" && f.size() == 4) {
                DatabaseRecord record;
                record.dbid = number<int>(f[1], 1, kLastId, "dbid");
                record.created = Timestamp(std::chrono::microseconds(
                    number<int64_t>(f[2], INT64_MIN, INT64_MAX, "creation time")));
                record.name = unescaped(f[3]);
                if (list.find(record.name) || list.find(record.dbid))
                    throw LineError{"database '" + record.name + "' or its dbid is listed twice"};
                lastDbid = record.dbid;
                list.add(std::move(record));
                ++dbLines;
            } else if (f[0] == "file" && f.size() == 6) {
                if (dbLines == 0)
                    throw LineError{"a file line comes before any database"};
                DatabaseFile file;
                file.fileId = number<int>(f[1], 1, 32767, "file id");
                if (f[2] != "D" && f[2] != "L")
                    throw LineError{"file type '" + std::string(f[2]) + "' is neither D nor L"};
                file.type = static_cast<FileType>(f[2][0]);
                file.size = number<uint64_t>(f[3], 0, UINT64_MAX, "file size");
                file.logicalName = unescaped(f[4]);
                file.physicalPath = unescaped(f[5]);
                if (file.logicalName.empty() || file.physicalPath.empty())
                    throw LineError{"a file lacks a name or a path"};
                // The database of a file line is the one of the db line above it,
                // which add() may have placed anywhere in dbid order.
                DatabaseRecord& owner = *std::find_if(list.databases_.begin(), list.databases_.end(),
                                                      [&](const DatabaseRecord& r) { return r.dbid == lastDbid; });
                for (const DatabaseFile& other : owner.files)
                    if (other.fileId == file.fileId)
                        throw LineError{"file id " + std::to_string(file.fileId) + " is listed twice"};
                owner.files.push_back(std::move(file));
            } else if (f[0] == "end" && f.size() == 3) {
                if (number<std::size_t>(f[1], 0, SIZE_MAX, "database count") != dbLines)
                    throw LineError{"the database count does not match"};
                char crc[16];
                std::snprintf(crc, sizeof crc, "%08X", crc32c(0, text.data(), start));
                if (f[2] != crc)
                    throw LineError{"the checksum does not match"};
                ended = true;
            } else {
                throw LineError{"the line is not understood"};
            }
            start = newline + 1;
        }
        if (!ended)
            throw LineError{"the end line is missing"};
    } catch (const LineError& e) {
        throw DatabaseListError("the database list '" + path.string() + "' is damaged at line " +
                                std::to_string(lineNumber) + ": " + e.why);
    } catch (const std::invalid_argument& e) {
        throw DatabaseListError("the database list '" + path.string() + "' is damaged at line " +
                                std::to_string(lineNumber) + ": " + e.what());
    }
    return list;
}

}  // namespace standin::files
