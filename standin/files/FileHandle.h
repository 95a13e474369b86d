// A POSIX file descriptor with RAII, and a file that replaces its target only
// once it is complete (temporary file in the target's folder, fsync, rename).
// Failures throw std::system_error carrying errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace standin::files {

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    static FileHandle openForReading(const std::filesystem::path& path);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release();
    void close();

    uint64_t size() const;
    // Reads up to `size` bytes at the current position; 0 means end of file.
    std::size_t readSome(void* buffer, std::size_t size);
    // Reads until `size` bytes or end of file; returns how many were read.
    std::size_t readAt(uint64_t offset, void* buffer, std::size_t size) const;
    void writeAll(const void* data, std::size_t size);
    void writeAllAt(uint64_t offset, const void* data, std::size_t size);
    void sync();

private:
    int fd_ = -1;
};

// A new file that takes the place of `target` on commit(), atomically: until
// then the target (if any) is untouched, and a crash or an exception leaves
// at most a stray temporary file that the destructor removes when it can.
class PendingFile {
public:
    // Creates the temporary file beside `target`; throws std::system_error
    // when the folder cannot take it.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    FileHandle& handle() { return handle_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // fsync, rename over the target, fsync the folder.
    void commit();
    // Removes the temporary file now.
    void discard();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    FileHandle handle_;
    bool pending_ = false;
};

// Copies `size` bytes from `from` (at offset 0) to the current position of `to`.
void copyFileContent(const FileHandle& from, FileHandle& to, uint64_t size);

// fsync of a folder, so that a rename inside it survives a crash.
void syncFolder(const std::filesystem::path& folder);

}  // namespace standin::files
