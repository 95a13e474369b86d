#include "files/MasterRows.h"

#include "FilesTestSupport.h"

namespace standin::files {
namespace {

using std::chrono::minutes;

std::vector<std::string> names(const RowSet& set)
{
    std::vector<std::string> out;
    for (const Column& c : set.columns)
        out.push_back(c.name);
    return out;
}

template <typename T>
T as(const Value& v)
{
    return std::get<T>(v);
}

TEST(MasterRows, DatetimeIsCountedFrom1900InThreeHundredthsOfASecond)
{
    const struct {
        int64_t micros;
        int offsetMinutes;
        int32_t days;
        uint32_t ticks;
    } cases[] = {
        {0, 0, 25567, 0},                                  // 1970-01-01
        {-2208988800000000, 0, 0, 0},                      // 1900-01-01
        {1'765'541'400'000'000, 0, 46001, 13'140'000},     // 2025-12-12 12:10:00
        {1'765'541'400'000'000, 210, 46001, 16'920'000},   // the same moment at UTC+03:30
        {1'765'576'800'000'000, 210, 46002, 1'620'000},    // 22:00 UTC is 01:30 the next day there
        {86'399'999'000, 0, 25568, 0},                     // 23:59:59.999 rounds into the next day
        {1'001'667, 0, 25567, 301},                        // 300.5 ticks round up
        {-1, 0, 25567, 0},                                 // just before 1970 rounds up to midnight
    };
    for (const auto& c : cases) {
        const DateTimeValue v = toDateTime(Timestamp(std::chrono::microseconds(c.micros)), minutes(c.offsetMinutes));
        EXPECT_EQ(v.days, c.days) << c.micros;
        EXPECT_EQ(v.ticks300, c.ticks) << c.micros;
    }
}

TEST(MasterRows, FixedWidthCountsCharactersNotBytes)
{
    EXPECT_EQ(fixedWidth("ab", 4), "ab  ");
    EXPECT_EQ(fixedWidth("دفتر", 6), "دفتر  ");
    EXPECT_EQ(fixedWidth("abcdef", 3), "abc");
    EXPECT_EQ(fixedWidth("دفتر", 2), "دف");
    EXPECT_EQ(fixedWidth("", 2), "  ");
}

TEST(MasterRows, SysaltfilesPadsFilenameTo260AndCountsPages)
{
    DatabaseList list;
    DatabaseRecord db;
    db.name = "DerevEvivEdoriv";
    db.files = {{1, "DerevEvivEdoriv_Data", FileType::Data, "/prog dir/DerevEvivEdoriv_Data.MDF", 8193},
                {2, "DerevEvivEdoriv_log", FileType::Log, "/prog dir/DerevEvivEdoriv_Log.LDF", 0}};
    list.add(db);
    const RowSet set = sysaltfiles(list);
    EXPECT_EQ(names(set), (std::vector<std::string>{"fileid", "groupid", "size", "maxsize", "growth", "status", "perf",
                                                    "dbid", "name", "filename"}));
    EXPECT_EQ(set.columns[9].type.type, SqlType::NChar);
    EXPECT_EQ(set.columns[9].type.length, 260);
    EXPECT_EQ(set.columns[0].type.type, SqlType::SmallInt);
    ASSERT_EQ(set.rows.size(), 2u);
    const std::string filename = as<std::string>(set.rows[0][9]);
    EXPECT_EQ(filename.size(), 260u);
    EXPECT_EQ(filename.substr(0, 35), "/prog dir/DerevEvivEdoriv_Data.MDF ");
    EXPECT_EQ(filename.find_last_not_of(' '), 33u);
    EXPECT_EQ(as<int64_t>(set.rows[0][2]), 2) << "8193 bytes take two pages";
    EXPECT_EQ(as<int64_t>(set.rows[0][7]), 5);
    EXPECT_EQ(as<int64_t>(set.rows[1][0]), 2);
    EXPECT_EQ(as<int64_t>(set.rows[1][1]), 0) << "the log is in no filegroup";
    EXPECT_EQ(as<std::string>(set.rows[1][8]), "DerevEvivEdoriv_log");
}

TEST(MasterRows, SysdatabasesHasItsTwelveColumnsAndThePrimaryFile)
{
    DatabaseList list;
    DatabaseRecord master;
    master.name = "master";
    master.files = {{1, "master", FileType::Data, "/data/master.mdf", 0}};
    list.add(master);
    DatabaseRecord bare;
    bare.name = "Bare";
    list.add(bare);
    const RowSet set = sysdatabases(list, minutes(0));
    EXPECT_EQ(names(set), (std::vector<std::string>{"name", "dbid", "sid", "mode", "status", "status2", "crdate",
                                                    "reserved", "category", "cmptlevel", "filename", "version"}));
    EXPECT_FALSE(set.columns[0].nullable);
    EXPECT_EQ(set.columns[1].type.type, SqlType::SmallInt);
    EXPECT_EQ(set.columns[6].type.type, SqlType::DateTime);
    ASSERT_EQ(set.rows.size(), 2u);
    EXPECT_EQ(as<std::string>(set.rows[0][0]), "master");
    EXPECT_EQ(as<int64_t>(set.rows[0][1]), 1);
    EXPECT_EQ(as<std::string>(set.rows[0][10]), "/data/master.mdf");
    EXPECT_EQ(as<int64_t>(set.rows[1][1]), 5);
    EXPECT_TRUE(isNull(set.rows[1][10]));
}

TEST(MasterRows, SysprocessesPadsItsFixedWidthColumns)
{
    SessionInfo s;
    s.spid = 52;
    s.dbid = 6;
    s.loginName = "sa";
    s.hostName = "host";
    s.programName = "VodareZurev";
    s.hostProcess = 4242;
    const RowSet set = sysprocesses({s}, minutes(0));
    ASSERT_EQ(set.columns.size(), 32u);
    EXPECT_EQ(set.columns[0].name, "spid");
    EXPECT_EQ(set.columns[7].name, "dbid");
    EXPECT_EQ(set.columns[26].name, "loginame");
    ASSERT_EQ(set.rows.size(), 1u);
    const auto& row = set.rows[0];
    ASSERT_EQ(row.size(), 32u);
    EXPECT_EQ(as<int64_t>(row[0]), 52);
    EXPECT_EQ(as<int64_t>(row[7]), 6);
    EXPECT_EQ(as<std::string>(row[16]), fixedWidth("sleeping", 30));
    EXPECT_EQ(as<std::string>(row[20]), "4242      ");
    EXPECT_EQ(as<std::string>(row[26]).size(), 128u);
    EXPECT_EQ(as<Bytes>(row[17]).size(), 86u);
    for (std::size_t i = 0; i < row.size(); ++i) {
        const Column& c = set.columns[i];
        if (c.type.type == SqlType::NChar) {
            EXPECT_EQ(as<std::string>(row[i]).size(), static_cast<std::size_t>(c.type.length)) << c.name;
        }
        if (c.type.type == SqlType::Binary) {
            EXPECT_EQ(as<Bytes>(row[i]).size(), static_cast<std::size_t>(c.type.length)) << c.name;
        }
    }
}

TEST(MasterRows, FileListPutsDataFilesFirstWithSqlServersColumns)
{
    BackupSetInfo set;
    set.databaseName = "Vavi";
    set.files = {{"Vavi_Log", FileType::Log, "C:\\Vavi_Log.LDF", 100, 0},
                 {"Vavi_Data", FileType::Data, "C:\\Vavi_Data.MDF", 8192 * 3, 0}};
    const RowSet list = fileList(set);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"LogicalName", "PhysicalName", "Type", "FileGroupName", "Size", "MaxSize",
                                        "FileId", "CreateLSN", "DropLSN", "UniqueId", "ReadOnlyLSN", "ReadWriteLSN",
                                        "BackupSizeInBytes", "SourceBlockSize", "FileGroupId", "LogGroupGUID",
                                        "DifferentialBaseLSN", "DifferentialBaseGUID", "IsReadOnly", "IsPresent",
                                        "TDEThumbprint", "SnapshotUrl"}));
    const struct {
        std::size_t index;
        SqlType type;
        int32_t length;
        uint8_t precision;
    } types[] = {
        {0, SqlType::NVarChar, 128, 0}, {1, SqlType::NVarChar, 260, 0}, {2, SqlType::Char, 1, 0},
        {4, SqlType::Numeric, 0, 20},   {6, SqlType::BigInt, 0, 0},     {7, SqlType::Numeric, 0, 25},
        {9, SqlType::UniqueIdentifier, 0, 0}, {18, SqlType::Bit, 0, 0}, {20, SqlType::VarBinary, 32, 0},
        {21, SqlType::NVarChar, 360, 0},
    };
    for (const auto& t : types) {
        EXPECT_EQ(list.columns[t.index].type.type, t.type) << t.index;
        EXPECT_EQ(list.columns[t.index].type.length, t.length) << t.index;
        EXPECT_EQ(list.columns[t.index].type.precision, t.precision) << t.index;
    }
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(as<std::string>(list.rows[0][0]), "Vavi_Data");
    EXPECT_EQ(as<std::string>(list.rows[0][2]), "D");
    EXPECT_EQ(as<std::string>(list.rows[0][3]), "PRIMARY");
    EXPECT_EQ(as<Decimal>(list.rows[0][4]).unscaled, 8192 * 3);
    EXPECT_EQ(as<int64_t>(list.rows[0][6]), 2) << "FileId is the file's place in the set";
    EXPECT_EQ(as<std::string>(list.rows[1][0]), "Vavi_Log");
    EXPECT_EQ(as<std::string>(list.rows[1][1]), "C:\\Vavi_Log.LDF");
    EXPECT_EQ(as<std::string>(list.rows[1][2]), "L");
    EXPECT_TRUE(isNull(list.rows[1][3]));
    EXPECT_EQ(as<Decimal>(list.rows[1][4]).unscaled, 8192) << "whole pages";
}

TEST(MasterRows, HeaderOnlyHasOneRowPerSetWithSqlServersColumns)
{
    BackupSetInfo first;
    first.position = 1;
    first.databaseName = "DerevEvivEdoriv";
    first.backupTime = Timestamp(std::chrono::microseconds(1'765'541'400'000'000));  // 2025-12-12 12:10:00 UTC
    first.files = {{"D_Data", FileType::Data, "/p/D_Data.MDF", 8192 * 3, 0},
                   {"D_log", FileType::Log, "/p/D_Log.LDF", 100, 0}};
    BackupSetInfo second = first;
    second.position = 2;
    const RowSet headers = backupHeaders({first, second}, minutes(210));
    EXPECT_EQ(names(headers),
              (std::vector<std::string>{
                  "BackupName", "BackupDescription", "BackupType", "ExpirationDate", "Compressed", "Position",
                  "DeviceType", "UserName", "ServerName", "DatabaseName", "DatabaseVersion", "DatabaseCreationDate",
                  "BackupSize", "FirstLSN", "LastLSN", "CheckpointLSN", "DatabaseBackupLSN", "BackupStartDate",
                  "BackupFinishDate", "SortOrder", "CodePage", "UnicodeLocaleId", "UnicodeComparisonStyle",
                  "CompatibilityLevel", "SoftwareVendorId", "SoftwareVersionMajor", "SoftwareVersionMinor",
                  "SoftwareVersionBuild", "MachineName", "Flags", "BindingID", "RecoveryForkID", "Collation",
                  "FamilyGUID", "HasBulkLoggedData", "IsSnapshot", "IsReadOnly", "IsSingleUser", "HasBackupChecksums",
                  "IsDamaged", "BeginsLogChain", "HasIncompleteMetaData", "IsForceOffline", "IsCopyOnly",
                  "FirstRecoveryForkID", "ForkPointLSN", "RecoveryModel", "DifferentialBaseLSN",
                  "DifferentialBaseGUID", "BackupTypeDescription", "BackupSetGUID", "CompressedBackupSize",
                  "Containment", "KeyAlgorithm", "EncryptorThumbprint", "EncryptorType"}));
    ASSERT_EQ(headers.rows.size(), 2u);
    for (const auto& row : headers.rows)
        ASSERT_EQ(row.size(), headers.columns.size());
    EXPECT_EQ(as<int64_t>(headers.rows[0][2]), 1) << "a database backup";
    EXPECT_EQ(as<int64_t>(headers.rows[0][5]), 1);
    EXPECT_EQ(as<int64_t>(headers.rows[1][5]), 2);
    EXPECT_EQ(as<std::string>(headers.rows[1][9]), "DerevEvivEdoriv");
    EXPECT_EQ(as<Decimal>(headers.rows[0][12]).unscaled, 8192 * 4) << "whole pages of both files";
    EXPECT_EQ(as<DateTimeValue>(headers.rows[0][17]).ticks300, 16'920'000u) << "15:40 at UTC+03:30";
    EXPECT_EQ(as<std::string>(headers.rows[0][49]), "Database");
    EXPECT_NE(as<Guid>(headers.rows[0][50]), as<Guid>(headers.rows[1][50])) << "each set has its own GUID";
}

}  // namespace
}  // namespace standin::files
