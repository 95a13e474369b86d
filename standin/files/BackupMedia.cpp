#include "BackupMedia.h"

#include "BackupError.h"
#include "ByteCodec.h"
#include "CrashPoint.h"
#include "Crc32c.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <unistd.h>

namespace standin::files {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

uint64_t BackupSetInfo::contentSize() const
{
    uint64_t total = 0;
    for (const BackupFileInfo& file : files)
        total += file.size;
    return total;
}

BackupMedia BackupMedia::open(const std::filesystem::path& path)
{
    FileHandle handle;
    try {
        handle = FileHandle::openForReading(path);
    } catch (const std::system_error& e) {
        throw BackupError(BackupError::Kind::CannotOpenMedia, path,
                          "cannot open backup file " + quoted(path) + ": " + e.code().message(), e.code().value());
    }
    BackupMedia media(path, std::move(handle));
    try {
        media.readSets();
    } catch (const std::system_error& e) {
        throw BackupError(BackupError::Kind::CannotOpenMedia, path,
                          "cannot read backup file " + quoted(path) + ": " + e.code().message(), e.code().value());
    }
    return media;
}

void BackupMedia::readSets()
{
    using Kind = BackupError::Kind;
    length_ = handle_.size();
    uint8_t header[kMediaHeaderLength];
    if (length_ < kMediaHeaderLength || handle_.readAt(0, header, sizeof header) != sizeof header ||
        std::memcmp(header, kMediaMagic, sizeof kMediaMagic) != 0)
        throw BackupError(Kind::NotBackupMedia, path_, quoted(path_) + " is not a backup file");
    if (crc32c(0, header, 12) != readU32Le(header + 12))
        throw BackupError(Kind::Damaged, path_, "the media header of " + quoted(path_) + " is damaged");
    const uint32_t version = readU32Le(header + 8);
    if (version != kMediaVersion)
        throw BackupError(Kind::UnsupportedVersion, path_,
                          quoted(path_) + " has backup format version " + std::to_string(version) +
                              ", this server reads version " + std::to_string(kMediaVersion));

    uint64_t offset = kMediaHeaderLength;
    while (offset < length_) {
        const int position = static_cast<int>(sets_.size()) + 1;
        const std::string where = "backup set " + std::to_string(position) + " of " + quoted(path_);
        uint8_t lead[8];
        if (length_ - offset < sizeof lead || handle_.readAt(offset, lead, sizeof lead) != sizeof lead)
            throw BackupError(Kind::Truncated, path_, where + " is cut short");
        if (std::memcmp(lead, kSetMarker, sizeof kSetMarker) != 0)
            throw BackupError(Kind::Damaged, path_, where + " does not begin with a set marker");
        const uint32_t headerLength = readU32Le(lead + 4);
        if (headerLength == 0 || headerLength > kMaxSetHeaderLength)
            throw BackupError(Kind::Damaged, path_, where + " has a header length out of range");
        offset += sizeof lead;
        if (length_ - offset < uint64_t{headerLength} + 4)
            throw BackupError(Kind::Truncated, path_, where + " is cut short in its header");
        std::vector<uint8_t> bytes(headerLength + 4);
        if (handle_.readAt(offset, bytes.data(), bytes.size()) != bytes.size())
            throw BackupError(Kind::Truncated, path_, where + " is cut short in its header");
        if (crc32c(0, bytes.data(), headerLength) != readU32Le(bytes.data() + headerLength))
            throw BackupError(Kind::Damaged, path_, where + " has a damaged header");
        offset += uint64_t{headerLength} + 4;

        BackupSetInfo set;
        set.position = position;
        try {
            ByteReader reader(bytes.data(), headerLength);
            set.backupTime = Timestamp(std::chrono::microseconds(static_cast<int64_t>(reader.u64())));
            set.databaseName = reader.text(kMaxTextLength);
            const uint16_t fileCount = reader.u16();
            if (fileCount == 0 || fileCount > kMaxFilesPerSet)
                throw MalformedBytes("file count out of range");
            for (uint16_t i = 0; i < fileCount; ++i) {
                BackupFileInfo file;
                file.logicalName = reader.text(kMaxTextLength);
                const uint8_t type = reader.u8();
                if (type != static_cast<uint8_t>(FileType::Data) && type != static_cast<uint8_t>(FileType::Log))
                    throw MalformedBytes("unknown file type");
                file.type = static_cast<FileType>(type);
                file.physicalPath = reader.text(kMaxTextLength);
                file.size = reader.u64();
                set.files.push_back(std::move(file));
            }
            if (reader.remaining() != 0)
                throw MalformedBytes("bytes left over after the last field");
        } catch (const MalformedBytes& e) {
            throw BackupError(Kind::Damaged, path_, where + " has a malformed header: " + e.what());
        }
        for (BackupFileInfo& file : set.files) {
            file.contentOffset = offset;
            if (file.size > length_ - offset || length_ - offset - file.size < 4)
                throw BackupError(Kind::Truncated, path_, where + " is cut short in file '" + file.logicalName + "'");
            offset += file.size + 4;
        }
        sets_.push_back(std::move(set));
    }
}

const BackupSetInfo& BackupMedia::set(int position) const
{
    if (position < 1 || static_cast<std::size_t>(position) > sets_.size())
        throw BackupError(BackupError::Kind::NoSuchSet, path_,
                          quoted(path_) + " holds no backup set " + std::to_string(position), 0, position);
    return sets_[static_cast<std::size_t>(position - 1)];
}

void BackupMedia::copyContent(const BackupFileInfo& file, FileHandle& sink) const
{
    std::vector<uint8_t> buffer(kCopyChunk);
    uint32_t crc = 0;
    uint64_t offset = file.contentOffset;
    uint64_t left = file.size;
    auto readMedia = [&](uint64_t at, void* into, std::size_t size) {
        std::size_t got = 0;
        try {
            got = handle_.readAt(at, into, size);
        } catch (const std::system_error& e) {
            throw BackupError(BackupError::Kind::CannotReadMedia, path_,
                              "cannot read backup file " + quoted(path_) + ": " + e.code().message(), e.code().value());
        }
        if (got != size)
            throw BackupError(BackupError::Kind::Truncated, path_, quoted(path_) + " ends inside a file's content");
    };
    while (left > 0) {
        const auto want = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
        readMedia(offset, buffer.data(), want);
        crc = crc32c(crc, buffer.data(), want);
        sink.writeAll(buffer.data(), want);
        offset += want;
        left -= want;
    }
    uint8_t stored[4];
    readMedia(offset, stored, sizeof stored);
    if (readU32Le(stored) != crc)
        throw BackupError(BackupError::Kind::ContentDamaged, path_,
                          "the content of file '" + file.logicalName + "' in " + quoted(path_) +
                              " does not match its checksum");
}

StagedRestore::StagedRestore(const BackupMedia& media, int position, const std::vector<std::filesystem::path>& targets)
{
    const BackupSetInfo& set = media.set(position);
    if (targets.size() != set.files.size())
        throw std::invalid_argument("a restore needs one target per file of the backup set");
    std::set<std::filesystem::path> distinct;
    for (const auto& target : targets)
        if (!distinct.insert(target.lexically_normal()).second)
            throw std::invalid_argument("two files of a restore share the target " + target.string());

    for (std::size_t i = 0; i < targets.size(); ++i) {
        const std::filesystem::path& target = targets[i];
        try {
            files_.emplace_back(target);
            media.copyContent(set.files[i], files_.back().handle());
        } catch (const std::system_error& e) {
            throw BackupError(BackupError::Kind::CannotWriteTarget, target,
                              "cannot write restored file '" + target.string() + "': " + e.code().message(),
                              e.code().value());
        }
    }
}

std::vector<std::filesystem::path> StagedRestore::temporaryPaths() const
{
    std::vector<std::filesystem::path> out;
    for (const PendingFile& file : files_)
        out.push_back(file.temporaryPath());
    return out;
}

void StagedRestore::commit()
{
    // Keep a second name for every target that exists, so that a move that
    // fails half way can put the earlier ones back.
    std::vector<std::filesystem::path> keptOld(files_.size());
    std::vector<bool> existed(files_.size());
    auto dropKept = [&] {
        for (const auto& kept : keptOld)
            if (!kept.empty())
                ::unlink(kept.c_str());
    };
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const std::filesystem::path& target = files_[i].target();
        std::filesystem::path kept = files_[i].temporaryPath();
        kept += ".old";
        std::error_code ec;
        existed[i] = std::filesystem::exists(target, ec);
        if (existed[i] && ::link(target.c_str(), kept.c_str()) == 0)
            keptOld[i] = kept;
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        try {
            files_[i].commit();
            if (i == 0)
                crashPoint("restore-file-moved");
        } catch (const std::system_error& e) {
            for (std::size_t j = 0; j < i; ++j) {
                if (!keptOld[j].empty()) {
                    if (::rename(keptOld[j].c_str(), files_[j].target().c_str()) == 0)
                        keptOld[j].clear();
                } else if (!existed[j]) {
                    ::unlink(files_[j].target().c_str());
                }
            }
            dropKept();
            throw BackupError(BackupError::Kind::CannotWriteTarget, files_[i].target(),
                              "cannot put restored file '" + files_[i].target().string() + "' in place: " +
                                  e.code().message(),
                              e.code().value());
        }
    }
    dropKept();
}

}  // namespace standin::files
