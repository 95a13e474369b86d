// The stand-in's backup file ("media"), as BACKUP DATABASE writes it and
// RESTORE reads it. All integers are little-endian.
//
//   Media header, 16 bytes, once at the start of the file:
//     0   8  magic  "VZBACKUP"
//     8   4  format version, u32 = 1
//     12  4  CRC-32C of bytes 0..11
//
//   Backup sets, one after another until the end of the file (BACKUP without
//   INIT or FORMAT appends one; set positions count from 1 in file order):
//     0   4  set marker "BSET"
//     4   4  header length H, u32, at most kMaxSetHeaderLength
//     8   H  set header:
//              i64  backup time, microseconds since 1970-01-01 UTC
//              str  database name
//              u16  file count F, 1..kMaxFilesPerSet
//              F times:
//                str  logical name
//                u8   'D' data or 'L' log
//                str  physical path the file had when it was backed up
//                u64  content length in bytes
//            str = u16 byte count (at most kMaxTextLength) + UTF-8 bytes
//     8+H 4  CRC-32C of the H header bytes
//     then for each file in header order: its content (the file's bytes as
//     they were: for a data file the database's SQLite file), followed by the
//     CRC-32C of that content as u32.
//
// Every length is checked against its bound and against the bytes left in the
// file before anything is allocated or skipped, so a damaged or foreign file
// is reported and never read past its end. The header checksum makes listing
// trustworthy without reading the content; the content checksums are checked
// while a set is restored, before the restored files replace anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::files {

inline constexpr char kMediaMagic[8] = {'V', 'Z', 'B', 'A', 'C', 'K', 'U', 'P'};
inline constexpr uint32_t kMediaVersion = 1;
inline constexpr std::size_t kMediaHeaderLength = 16;
inline constexpr char kSetMarker[4] = {'B', 'S', 'E', 'T'};
inline constexpr uint32_t kMaxSetHeaderLength = 1 << 20;
inline constexpr uint16_t kMaxFilesPerSet = 256;
inline constexpr uint16_t kMaxTextLength = 4096;

// Microseconds since 1970-01-01 UTC.
using Timestamp = std::chrono::sys_time<std::chrono::microseconds>;

enum class FileType : uint8_t { Data = 'D', Log = 'L' };

// One file of a database as a backup set records it.
struct BackupFileInfo {
    std::string logicalName;
    FileType type = FileType::Data;
    std::string physicalPath;
    uint64_t size = 0;           // content length in bytes
    uint64_t contentOffset = 0;  // where its content starts in the backup file
};

struct BackupSetInfo {
    int position = 0;  // 1 for the first set in the file
    std::string databaseName;
    Timestamp backupTime{};
    std::vector<BackupFileInfo> files;

    uint64_t contentSize() const;
};

}  // namespace standin::files
