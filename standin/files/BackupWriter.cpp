/*
 * Writes one backup set into a backup file through a PendingFile, so an earlier file is replaced
 * only once the new one is complete and synced. The new file begins with either the whole earlier
 * file copied byte for byte, when appending to existing media, or a fresh media header. After that
 * come a set marker with the header's length, a set header carrying zero sizes and a zeroed
 * checksum, then each file's content followed by its CRC-32C. Once every content is streamed, the
 * header is rewritten in place with the real sizes and its checksum filled in. A folder lock makes
 * concurrent writers take turns.
 */
#include "BackupWriter.h"

#include "BackupError.h"
#include "BackupMedia.h"
#include "ByteCodec.h"
#include "Crc32c.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace standin::files {
namespace {

// Content is streamed in chunks of 1 MiB, and one buffer is reused for every file.
constexpr std::size_t kCopyChunk = 1 << 20;

std::vector<uint8_t> mediaHeader()
{
    ByteWriter w;
    for (char c : kMediaMagic)
        w.u8(static_cast<uint8_t>(c));
    w.u32(kMediaVersion);
    std::vector<uint8_t> bytes = w.bytes();
    // The CRC-32C covers the magic and the version and is appended right after them, at offset 12.
    const uint32_t crc = crc32c(0, bytes.data(), bytes.size());
    bytes.resize(bytes.size() + 4);
    writeU32Le(bytes.data() + 12, crc);
    return bytes;
}

// Only the texts vary in width, so a second call with the real sizes gives a header of the same
// length, which the in-place rewrite relies on. text throws std::length_error beyond
// kMaxTextLength.
std::vector<uint8_t> setHeader(const NewBackupSet& set, const std::vector<uint64_t>& sizes)
{
    ByteWriter w;
    w.u64(static_cast<uint64_t>(set.backupTime.time_since_epoch().count()));
    w.text(set.databaseName, kMaxTextLength);
    w.u16(static_cast<uint16_t>(set.files.size()));
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        const BackupSourceFile& file = set.files[i];
        w.text(file.logicalName, kMaxTextLength);
        w.u8(static_cast<uint8_t>(file.type));
        w.text(file.physicalPath, kMaxTextLength);
        w.u64(sizes[i]);
    }
    return w.bytes();
}

// Whether an existing, non-empty file sits at `path`; a folder or an
// unreachable path is reported as CannotOpenMedia.
bool holdsEarlierMedia(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file is not an error: it is simply new media.
        if (errno == ENOENT)
            return false;
        const int error = errno;
        throw BackupError(BackupError::Kind::CannotOpenMedia, path,
                          "cannot open backup file '" + path.string() + "': " + std::generic_category().message(error),
                          error);
    }
    if (S_ISDIR(st.st_mode))
        throw BackupError(BackupError::Kind::CannotOpenMedia, path,
                          "cannot open backup file '" + path.string() + "': it is a folder", EISDIR);
    // An empty file counts as holding no earlier media, so even Append starts a new file.
    return st.st_size > 0;
}

// Two backups into one file at once would each copy the earlier sets and the
// later rename would drop the other's set: writers of a folder take turns,
// across processes too, by an exclusive lock on the folder.
class FolderLock {
public:
    // A path with no folder part locks the current folder. If the folder cannot be opened, no lock
    // is taken, and the error shows later when the file is created.
    explicit FolderLock(const std::filesystem::path& file)
    {
        std::filesystem::path folder = file.parent_path();
        if (folder.empty())
            folder = ".";
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) {
            // The lock is retried only when a signal interrupts it; any other failure leaves the
            // folder unlocked.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

BackupSetInfo writeBackupSet(const std::filesystem::path& mediaPath, const NewBackupSet& set, BackupWriteMode mode)
{
    using Kind = BackupError::Kind;
    // The count is checked before anything on disk is touched.
    if (set.files.empty() || set.files.size() > kMaxFilesPerSet)
        throw std::invalid_argument("a backup set holds 1 to " + std::to_string(kMaxFilesPerSet) + " files");

    // A missing folder shows below as CannotOpenMedia; the lock is then moot.
    const FolderLock lock(mediaPath);
    std::optional<BackupMedia> earlier;
    // The check runs in Replace mode too, so a path that is a folder fails even when the earlier
    // content would be dropped.
    if (holdsEarlierMedia(mediaPath) && mode == BackupWriteMode::Append)
        earlier.emplace(BackupMedia::open(mediaPath));

    std::optional<PendingFile> pending;
    try {
        pending.emplace(mediaPath);
    } catch (const std::system_error& e) {
        throw BackupError(Kind::CannotOpenMedia, mediaPath,
                          "cannot create backup file '" + mediaPath.string() + "': " + e.code().message(),
                          e.code().value());
    }
    FileHandle& out = pending->handle();

    BackupSetInfo written;
    // The new set's position is one past the sets already in the file, or 1 for new media.
    written.position = earlier ? static_cast<int>(earlier->sets().size()) + 1 : 1;
    written.databaseName = set.databaseName;
    written.backupTime = set.backupTime;

    // Zero sizes give a placeholder header of the final length, which the real sizes later
    // overwrite.
    std::vector<uint64_t> sizes(set.files.size(), 0);
    std::vector<uint8_t> header;
    try {
        header = setHeader(set, sizes);
    } catch (const std::length_error& e) {
        throw std::invalid_argument(std::string("a name or path of the backup set is too long: ") + e.what());
    }
    if (header.size() > kMaxSetHeaderLength)
        throw std::invalid_argument("the backup set's header is too long");

    // Offsets of the pieces written so far; the header is written again with
    // the real sizes once every content has been streamed.
    uint64_t offset = 0;
    uint64_t headerOffset = 0;
    std::vector<uint8_t> buffer(kCopyChunk);
    std::size_t currentFile = 0;
    // Lets the single catch below tell a failed source read from a failed media write; it is true
    // around each read and false around each write.
    bool readingSource = false;
    try {
        if (earlier) {
            copyFileContent(earlier->handle(), out, earlier->length());
            offset = earlier->length();
        } else {
            const std::vector<uint8_t> media = mediaHeader();
            out.writeAll(media.data(), media.size());
            offset = media.size();
        }
        uint8_t lead[8];
        std::copy(std::begin(kSetMarker), std::end(kSetMarker), lead);
        // The header's length follows the marker in the last four of the eight bytes.
        writeU32Le(lead + 4, static_cast<uint32_t>(header.size()));
        out.writeAll(lead, sizeof lead);
        // For example, with an earlier file of 1000 bytes the set header starts at 1008.
        headerOffset = offset + sizeof lead;
        out.writeAll(header.data(), header.size());
        const uint8_t noCrcYet[4] = {};
        out.writeAll(noCrcYet, sizeof noCrcYet);
        offset = headerOffset + header.size() + 4;

        for (currentFile = 0; currentFile < set.files.size(); ++currentFile) {
            const BackupSourceFile& file = set.files[currentFile];
            BackupFileInfo info{file.logicalName, file.type, file.physicalPath, 0, offset};
            readingSource = true;
            std::unique_ptr<ContentSource> ownSource;
            ContentSource* source = file.content;
            // A missing source is opened here with readingSource already true, so an open failure
            // is reported as CannotReadSource.
            if (!source) {
                ownSource = std::make_unique<FileContentSource>(file.physicalPath);
                source = ownSource.get();
            }
            uint32_t crc = 0;
            for (;;) {
                readingSource = true;
                const std::size_t got = source->read(buffer);
                if (got == 0)
                    break;
                readingSource = false;
                // The CRC starts at 0 and is chained chunk by chunk, so it covers the whole
                // content.
                crc = crc32c(crc, buffer.data(), got);
                out.writeAll(buffer.data(), got);
                info.size += got;
            }
            readingSource = false;
            uint8_t crcBytes[4];
            writeU32Le(crcBytes, crc);
            out.writeAll(crcBytes, sizeof crcBytes);
            sizes[currentFile] = info.size;
            // The next file's content starts after this one's content and its 4-byte CRC, e.g. a
            // 3-byte file at offset 60 puts the next file at 67.
            offset += info.size + 4;
            written.files.push_back(std::move(info));
        }

        header = setHeader(set, sizes);
        // Same length as the placeholder, so no later byte moves.
        out.writeAllAt(headerOffset, header.data(), header.size());
        uint8_t headerCrc[4];
        writeU32Le(headerCrc, crc32c(0, header.data(), header.size()));
        out.writeAllAt(headerOffset + header.size(), headerCrc, sizeof headerCrc);
        // Before this call a failure leaves any earlier file exactly as it was.
        pending->commit();
    } catch (const std::system_error& e) {
        // currentFile names the source whose read failed.
        if (readingSource) {
            const std::string& source = set.files[currentFile].physicalPath;
            throw BackupError(Kind::CannotReadSource, source,
                              "cannot read database file '" + source + "': " + e.code().message(), e.code().value());
        }
        throw BackupError(Kind::CannotWriteMedia, mediaPath,
                          "cannot write backup file '" + mediaPath.string() + "': " + e.code().message(),
                          e.code().value());
    }
    return written;
}

}  // namespace standin::files
