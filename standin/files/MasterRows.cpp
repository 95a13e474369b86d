#include "MasterRows.h"

#include "Crc32c.h"
#include "ServerMessages.h"

namespace standin::files {
namespace {

constexpr int64_t kDaysFrom1900To1970 = 25567;
constexpr int64_t kMicrosPerDay = 86'400'000'000;
constexpr int64_t kTicksPerDay = 86'400 * 300;
constexpr int kCompatibilityLevel = 150;  // SQL Server 2019
constexpr int kDatabaseVersion = 904;     // SQL Server 2019
constexpr int64_t kStatusChecksum = 65536;
constexpr int64_t kStatusTruncLogOnCheckpoint = 8;  // SIMPLE recovery, as for master, tempdb and msdb
constexpr int64_t kStatus2 = 1090519040;            // [inference] a common value on current servers
constexpr int64_t kGrowthPages = 8192;              // 64 MB, the default growth
constexpr int64_t kDataMaxSizeBytes = 35184372080640;
constexpr int64_t kLogMaxSizeBytes = 2199023255552;
constexpr int64_t kLogMaxSizePages = 268435456;

Column column(const char* name, SqlType type, int32_t length = 0, bool nullable = true, uint8_t precision = 0,
              uint8_t scale = 0)
{
    Column c;
    c.name = name;
    c.type = TypeInfo{type, length, precision, scale};
    c.nullable = nullable;
    return c;
}

Column sysname(const char* name, bool nullable = true) { return column(name, SqlType::NVarChar, 128, nullable); }

Decimal decimal(int64_t v) { return Decimal{static_cast<__int128>(v)}; }

Guid derivedGuid(const std::string& a, const std::string& b)
{
    const std::string key = a + '\0' + b;
    Guid g{};
    for (int i = 0; i < 4; ++i) {
        const uint32_t part = crc32c(static_cast<uint32_t>(i) * 0x9E3779B9u, key.data(), key.size());
        for (int k = 0; k < 4; ++k)
            g[static_cast<std::size_t>(i * 4 + k)] = static_cast<uint8_t>(part >> (8 * k));
    }
    return g;
}

std::size_t utf8Length(const std::string& s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

DateTimeValue toDateTime(Timestamp moment, std::chrono::minutes utcOffset)
{
    const int64_t micros = (moment.time_since_epoch() + utcOffset).count();
    int64_t days = micros / kMicrosPerDay;
    int64_t microsOfDay = micros % kMicrosPerDay;
    if (microsOfDay < 0) {
        microsOfDay += kMicrosPerDay;
        --days;
    }
    int64_t ticks = (microsOfDay * 300 + 500'000) / 1'000'000;
    if (ticks >= kTicksPerDay) {
        ticks -= kTicksPerDay;
        ++days;
    }
    DateTimeValue v;
    v.days = static_cast<int32_t>(days + kDaysFrom1900To1970);
    v.ticks300 = static_cast<uint32_t>(ticks);
    return v;
}

std::string fixedWidth(const std::string& text, std::size_t length)
{
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (chars == length)
                break;
            ++chars;
        }
        out += text[i];
    }
    out.append(length - std::min(length, utf8Length(out)), ' ');
    return out;
}

RowSet sysdatabases(const DatabaseList& databases, std::chrono::minutes utcOffset)
{
    RowSet set;
    set.columns = {
        sysname("name", false),
        column("dbid", SqlType::SmallInt),
        column("sid", SqlType::VarBinary, 85),
        column("mode", SqlType::SmallInt),
        column("status", SqlType::Int),
        column("status2", SqlType::Int),
        column("crdate", SqlType::DateTime, 8, false),
        column("reserved", SqlType::DateTime, 8),
        column("category", SqlType::Int),
        column("cmptlevel", SqlType::TinyInt, 1, false),
        column("filename", SqlType::NVarChar, 260),
        column("version", SqlType::SmallInt),
    };
    for (const DatabaseRecord& db : databases.databases()) {
        const bool simpleRecovery = db.dbid == DatabaseList::kMasterId || db.dbid == DatabaseList::kTempdbId ||
                                    db.dbid == DatabaseList::kMsdbId;
        const DatabaseFile* data = db.dataFile();
        set.rows.push_back({
            db.name,
            int64_t{db.dbid},
            Bytes{0x01},
            int64_t{0},
            kStatusChecksum | (simpleRecovery ? kStatusTruncLogOnCheckpoint : 0),
            kStatus2,
            toDateTime(db.created, utcOffset),
            DateTimeValue{},
            int64_t{0},
            int64_t{kCompatibilityLevel},
            data ? Value(data->physicalPath) : Value(Null{}),
            int64_t{kDatabaseVersion},
        });
    }
    return set;
}

RowSet sysaltfiles(const DatabaseList& databases)
{
    RowSet set;
    set.columns = {
        column("fileid", SqlType::SmallInt),  column("groupid", SqlType::SmallInt),
        column("size", SqlType::Int),         column("maxsize", SqlType::Int),
        column("growth", SqlType::Int),       column("status", SqlType::Int),
        column("perf", SqlType::Int),         column("dbid", SqlType::SmallInt),
        sysname("name"),                      column("filename", SqlType::NChar, 260),
    };
    for (const DatabaseRecord& db : databases.databases()) {
        for (const DatabaseFile& file : db.files) {
            const bool data = file.type == FileType::Data;
            set.rows.push_back({
                int64_t{file.fileId},
                int64_t{data ? 1 : 0},
                static_cast<int64_t>(pagesOf(file.size)),
                int64_t{data ? -1 : kLogMaxSizePages},
                kGrowthPages,
                int64_t{data ? 2 : 66},  // [inference] values seen for a primary data file and a log
                int64_t{0},
                int64_t{db.dbid},
                file.logicalName,
                fixedWidth(file.physicalPath, 260),
            });
        }
    }
    return set;
}

RowSet sysprocesses(const std::vector<SessionInfo>& sessions, std::chrono::minutes utcOffset)
{
    RowSet set;
    set.columns = {
        column("spid", SqlType::SmallInt, 2, false),
        column("kpid", SqlType::SmallInt, 2, false),
        column("blocked", SqlType::SmallInt, 2, false),
        column("waittype", SqlType::Binary, 2, false),
        column("waittime", SqlType::BigInt, 8, false),
        column("lastwaittype", SqlType::NChar, 32, false),
        column("waitresource", SqlType::NChar, 256, false),
        column("dbid", SqlType::SmallInt, 2, false),
        column("uid", SqlType::SmallInt, 2, true),
        column("cpu", SqlType::Int, 4, false),
        column("physical_io", SqlType::BigInt, 8, false),
        column("memusage", SqlType::Int, 4, false),
        column("login_time", SqlType::DateTime, 8, false),
        column("last_batch", SqlType::DateTime, 8, false),
        column("ecid", SqlType::SmallInt, 2, false),
        column("open_tran", SqlType::SmallInt, 2, false),
        column("status", SqlType::NChar, 30, false),
        column("sid", SqlType::Binary, 86, false),
        column("hostname", SqlType::NChar, 128, false),
        column("program_name", SqlType::NChar, 128, false),
        column("hostprocess", SqlType::NChar, 10, false),
        column("cmd", SqlType::NChar, 16, false),
        column("nt_domain", SqlType::NChar, 128, false),
        column("nt_username", SqlType::NChar, 128, false),
        column("net_address", SqlType::NChar, 12, false),
        column("net_library", SqlType::NChar, 12, false),
        column("loginame", SqlType::NChar, 128, false),
        column("context_info", SqlType::Binary, 128, false),
        column("sql_handle", SqlType::Binary, 20, false),
        column("stmt_start", SqlType::Int, 4, false),
        column("stmt_end", SqlType::Int, 4, false),
        column("request_id", SqlType::Int, 4, false),
    };
    for (const SessionInfo& s : sessions) {
        Bytes sid(86, 0);
        sid[0] = 0x01;
        set.rows.push_back({
            int64_t{s.spid},
            int64_t{0},
            int64_t{0},
            Bytes{0, 0},
            int64_t{0},
            fixedWidth(s.running ? "" : "MISCELLANEOUS", 32),
            fixedWidth("", 256),
            int64_t{s.dbid},
            int64_t{1},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            toDateTime(s.loginTime, utcOffset),
            toDateTime(s.lastBatch, utcOffset),
            int64_t{0},
            int64_t{0},
            fixedWidth(s.running ? "runnable" : "sleeping", 30),
            sid,
            fixedWidth(s.hostName, 128),
            fixedWidth(s.programName, 128),
            fixedWidth(std::to_string(s.hostProcess), 10),
            fixedWidth(s.running ? "SELECT" : "AWAITING COMMAND", 16),
            fixedWidth("", 128),
            fixedWidth("", 128),
            fixedWidth("000000000000", 12),
            fixedWidth("TCP/IP", 12),
            fixedWidth(s.loginName, 128),
            Bytes(128, 0),
            Bytes(20, 0),
            int64_t{0},
            int64_t{0},
            int64_t{0},
        });
    }
    return set;
}

RowSet fileList(const BackupSetInfo& backupSet)
{
    RowSet set;
    // Column names as a SQL Server 2019 prints them (FileId, not FileID).
    set.columns = {
        column("LogicalName", SqlType::NVarChar, 128),
        column("PhysicalName", SqlType::NVarChar, 260),
        column("Type", SqlType::Char, 1),
        column("FileGroupName", SqlType::NVarChar, 128),
        column("Size", SqlType::Numeric, 0, true, 20, 0),
        column("MaxSize", SqlType::Numeric, 0, true, 20, 0),
        column("FileId", SqlType::BigInt),
        column("CreateLSN", SqlType::Numeric, 0, true, 25, 0),
        column("DropLSN", SqlType::Numeric, 0, true, 25, 0),
        column("UniqueId", SqlType::UniqueIdentifier),
        column("ReadOnlyLSN", SqlType::Numeric, 0, true, 25, 0),
        column("ReadWriteLSN", SqlType::Numeric, 0, true, 25, 0),
        column("BackupSizeInBytes", SqlType::BigInt),
        column("SourceBlockSize", SqlType::Int),
        column("FileGroupId", SqlType::Int),
        column("LogGroupGUID", SqlType::UniqueIdentifier),
        column("DifferentialBaseLSN", SqlType::Numeric, 0, true, 25, 0),
        column("DifferentialBaseGUID", SqlType::UniqueIdentifier),
        column("IsReadOnly", SqlType::Bit),
        column("IsPresent", SqlType::Bit),
        column("TDEThumbprint", SqlType::VarBinary, 32),
        column("SnapshotUrl", SqlType::NVarChar, 360),
    };
    for (const FileType type : {FileType::Data, FileType::Log}) {
        for (std::size_t i = 0; i < backupSet.files.size(); ++i) {
            const BackupFileInfo& file = backupSet.files[i];
            if (file.type != type)
                continue;
            const bool data = type == FileType::Data;
            const auto bytes = static_cast<int64_t>(pagesOf(file.size) * 8192);
            set.rows.push_back({
                file.logicalName,
                file.physicalPath,
                std::string(1, static_cast<char>(file.type)),
                data ? Value(std::string("PRIMARY")) : Value(Null{}),
                decimal(bytes),
                decimal(data ? kDataMaxSizeBytes : kLogMaxSizeBytes),
                static_cast<int64_t>(i + 1),
                decimal(0),
                decimal(0),
                derivedGuid(backupSet.databaseName, file.logicalName),
                decimal(0),
                decimal(0),
                int64_t{data ? bytes : 0},
                int64_t{4096},
                int64_t{data ? 1 : 0},
                Value(Null{}),
                decimal(0),
                Guid{},
                int64_t{0},
                int64_t{1},
                Value(Null{}),
                Value(Null{}),
            });
        }
    }
    return set;
}

RowSet backupHeaders(const std::vector<BackupSetInfo>& sets, std::chrono::minutes utcOffset)
{
    RowSet set;
    set.columns = {
        column("BackupName", SqlType::NVarChar, 128),
        column("BackupDescription", SqlType::NVarChar, 255),
        column("BackupType", SqlType::SmallInt),
        column("ExpirationDate", SqlType::DateTime, 8),
        column("Compressed", SqlType::Bit),
        column("Position", SqlType::SmallInt),
        column("DeviceType", SqlType::TinyInt, 1),
        column("UserName", SqlType::NVarChar, 128),
        column("ServerName", SqlType::NVarChar, 128),
        column("DatabaseName", SqlType::NVarChar, 128),
        column("DatabaseVersion", SqlType::Int),
        column("DatabaseCreationDate", SqlType::DateTime, 8),
        column("BackupSize", SqlType::Numeric, 0, true, 20, 0),
        column("FirstLSN", SqlType::Numeric, 0, true, 25, 0),
        column("LastLSN", SqlType::Numeric, 0, true, 25, 0),
        column("CheckpointLSN", SqlType::Numeric, 0, true, 25, 0),
        column("DatabaseBackupLSN", SqlType::Numeric, 0, true, 25, 0),
        column("BackupStartDate", SqlType::DateTime, 8),
        column("BackupFinishDate", SqlType::DateTime, 8),
        column("SortOrder", SqlType::SmallInt),
        column("CodePage", SqlType::SmallInt),
        column("UnicodeLocaleId", SqlType::Int),
        column("UnicodeComparisonStyle", SqlType::Int),
        column("CompatibilityLevel", SqlType::TinyInt, 1),
        column("SoftwareVendorId", SqlType::Int),
        column("SoftwareVersionMajor", SqlType::Int),
        column("SoftwareVersionMinor", SqlType::Int),
        column("SoftwareVersionBuild", SqlType::Int),
        column("MachineName", SqlType::NVarChar, 128),
        column("Flags", SqlType::Int),
        column("BindingID", SqlType::UniqueIdentifier),
        column("RecoveryForkID", SqlType::UniqueIdentifier),
        column("Collation", SqlType::NVarChar, 128),
        column("FamilyGUID", SqlType::UniqueIdentifier),
        column("HasBulkLoggedData", SqlType::Bit),
        column("IsSnapshot", SqlType::Bit),
        column("IsReadOnly", SqlType::Bit),
        column("IsSingleUser", SqlType::Bit),
        column("HasBackupChecksums", SqlType::Bit),
        column("IsDamaged", SqlType::Bit),
        column("BeginsLogChain", SqlType::Bit),
        column("HasIncompleteMetaData", SqlType::Bit),
        column("IsForceOffline", SqlType::Bit),
        column("IsCopyOnly", SqlType::Bit),
        column("FirstRecoveryForkID", SqlType::UniqueIdentifier),
        column("ForkPointLSN", SqlType::Numeric, 0, true, 25, 0),
        column("RecoveryModel", SqlType::NVarChar, 60),
        column("DifferentialBaseLSN", SqlType::Numeric, 0, true, 25, 0),
        column("DifferentialBaseGUID", SqlType::UniqueIdentifier),
        column("BackupTypeDescription", SqlType::NVarChar, 60),
        column("BackupSetGUID", SqlType::UniqueIdentifier),
        column("CompressedBackupSize", SqlType::BigInt),
        column("Containment", SqlType::TinyInt, 1, false),
        column("KeyAlgorithm", SqlType::NVarChar, 32),
        column("EncryptorThumbprint", SqlType::VarBinary, 20),
        column("EncryptorType", SqlType::NVarChar, 32),
    };
    for (const BackupSetInfo& backupSet : sets) {
        int64_t bytes = 0;
        for (const BackupFileInfo& file : backupSet.files)
            bytes += static_cast<int64_t>(pagesOf(file.size) * 8192);
        const DateTimeValue taken = toDateTime(backupSet.backupTime, utcOffset);
        const Guid familyGuid = derivedGuid(backupSet.databaseName, "family");
        const Guid setGuid = derivedGuid(backupSet.databaseName, "set " + std::to_string(backupSet.position));
        set.rows.push_back({
            Value(Null{}),
            Value(Null{}),
            int64_t{1},  // database
            Value(Null{}),
            int64_t{0},
            int64_t{backupSet.position},
            int64_t{2},  // disk
            std::string("sa"),
            std::string("STANDIN"),
            backupSet.databaseName,
            int64_t{kDatabaseVersion},
            taken,
            decimal(bytes),
            decimal(0),
            decimal(0),
            decimal(0),
            decimal(0),
            taken,
            taken,
            int64_t{52},    // [inference] the sort order id of a CI_AS collation
            int64_t{1256},  // Arabic_CI_AS
            int64_t{1025},  // Arabic (Saudi Arabia)
            int64_t{196609},
            int64_t{kCompatibilityLevel},
            int64_t{4608},  // Microsoft
            int64_t{15},
            int64_t{0},
            int64_t{2000},
            std::string("STANDIN"),
            int64_t{512},
            derivedGuid(backupSet.databaseName, "binding"),
            familyGuid,
            std::string("Arabic_CI_AS"),
            familyGuid,
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            int64_t{0},
            familyGuid,
            Value(Null{}),
            std::string("SIMPLE"),
            Value(Null{}),
            Value(Null{}),
            std::string("Database"),
            setGuid,
            bytes,
            int64_t{0},
            Value(Null{}),
            Value(Null{}),
            Value(Null{}),
        });
    }
    return set;
}

}  // namespace standin::files
