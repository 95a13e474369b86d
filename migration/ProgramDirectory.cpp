#include "migration/MigrationRun.h"
#include "migration/Trimmed.h"

#include <filesystem>
#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "db/Text.h"
#endif

namespace migration {

namespace {

#ifdef _WIN32
constexpr char PathSeparator = '\\';

// The module's own path as UTF-8; empty when the platform does not tell.
std::string ExecutablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        // Truncated: long paths reach 32767 characters.
        if (buffer.size() >= 32768)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return db::Utf8FromUtf16(std::u16string(buffer.begin(), buffer.end()));
}
#else
constexpr char PathSeparator = '/';

std::string ExecutablePath()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.string();
}
#endif

std::string WorkingDirectory()
{
    std::error_code error;
    const std::u8string text = std::filesystem::current_path(error).u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string FolderWithSeparator(std::string_view path, char separator, bool ofFile)
{
    std::string folder(path);
    if (ofFile) {
        const std::size_t last = folder.find_last_of(separator == '\\' ? std::string_view("\\/") : std::string_view("/"));
        folder = last == std::string::npos ? std::string() : folder.substr(0, last);
    }
    // The separator goes on first, so a folder name ending in a blank keeps it.
    if (folder.empty() || folder.back() != separator)
        folder += separator;
    return Trimmed(folder);
}

std::string ProgramDirectory()
{
    const std::string executable = ExecutablePath();
    if (!executable.empty())
        return FolderWithSeparator(executable, PathSeparator, true);
    return FolderWithSeparator(WorkingDirectory(), PathSeparator, false);
}

}  // namespace migration
