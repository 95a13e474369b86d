#include "FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace standin::files {
namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::filesystem::path folderOf(const std::filesystem::path& path)
{
    std::filesystem::path folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

FileHandle::~FileHandle() { close(); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

FileHandle FileHandle::openForReading(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throwErrno("open " + path.string());
    FileHandle handle(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throwErrno("stat " + path.string());
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        throwErrno("open " + path.string());
    }
    return handle;
}

int FileHandle::release() { return std::exchange(fd_, -1); }

void FileHandle::close()
{
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

uint64_t FileHandle::size() const
{
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        throwErrno("stat");
    return static_cast<uint64_t>(st.st_size);
}

std::size_t FileHandle::readSome(void* buffer, std::size_t size)
{
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throwErrno("read");
    }
}

std::size_t FileHandle::readAt(uint64_t offset, void* buffer, std::size_t size) const
{
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("read");
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void FileHandle::writeAll(const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("write");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

void FileHandle::writeAllAt(uint64_t offset, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("write");
        }
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

void FileHandle::sync()
{
    if (::fsync(fd_) != 0)
        throwErrno("fsync");
}

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target))
{
    std::string pattern = (folderOf(target_) / ("." + target_.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throwErrno("create " + target_.string());
    handle_ = FileHandle(fd);
    temporary_ = name.data();
    pending_ = true;
    // mkostemp creates the file private; give it the mode a plain creation would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      handle_(std::move(other.handle_)),
      pending_(std::exchange(other.pending_, false))
{
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard()
{
    if (!pending_)
        return;
    handle_.close();
    ::unlink(temporary_.c_str());
    pending_ = false;
}

void PendingFile::commit()
{
    handle_.sync();
    handle_.close();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        throwErrno("rename to " + target_.string());
    pending_ = false;
    syncFolder(folderOf(target_));
}

void copyFileContent(const FileHandle& from, FileHandle& to, uint64_t size)
{
    uint64_t offset = 0;
    // The kernel copies without a round trip through user space where it can.
    while (offset < size) {
        loff_t in = static_cast<loff_t>(offset);
        ssize_t n = ::copy_file_range(from.fd(), &in, to.fd(), nullptr, size - offset, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
                break;
            throwErrno("copy");
        }
        if (n == 0)
            break;
        offset += static_cast<uint64_t>(n);
    }
    std::vector<char> buffer(1 << 20);
    while (offset < size) {
        std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), size - offset));
        std::size_t got = from.readAt(offset, buffer.data(), want);
        if (got == 0) {
            errno = EIO;  // the source shrank under us
            throwErrno("copy");
        }
        to.writeAll(buffer.data(), got);
        offset += got;
    }
}

void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;  // the rename itself succeeded; a folder we cannot open cannot be synced either
    ::fsync(fd);
    ::close(fd);
}

}  // namespace standin::files
