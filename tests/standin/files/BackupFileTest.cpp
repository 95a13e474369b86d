#include "files/BackupError.h"
#include "files/BackupMedia.h"
#include "files/BackupWriter.h"
#include "files/ByteCodec.h"
#include "files/Crc32c.h"

#include "FilesTestSupport.h"

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

namespace standin::files {
namespace {

using testing::readBytes;
using testing::writeBytes;
using Kind = BackupError::Kind;

const Timestamp kMonday = Timestamp(std::chrono::microseconds(1'765'530'000'123'456));

class BackupFile : public ::testing::Test {
protected:
    // A database of two files on the disk, as CREATE DATABASE leaves it.
    void makeDatabase(const std::vector<uint8_t>& data, const std::vector<uint8_t>& log)
    {
        writeBytes(dataPath(), data);
        writeBytes(logPath(), log);
    }
    std::filesystem::path dataPath() const { return folder / "Shop_Data.MDF"; }
    std::filesystem::path logPath() const { return folder / "Shop_Log.LDF"; }
    std::filesystem::path mediaPath() const { return folder / "Shop backup.bqz"; }

    NewBackupSet shopSet(Timestamp when = kMonday) const
    {
        return {"Shop",
                when,
                {{"Shop_Data", FileType::Data, dataPath().string(), nullptr},
                 {"Shop_log", FileType::Log, logPath().string(), nullptr}}};
    }

    // Restores set `position` into two fresh files and returns their bytes.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> restored(int position)
    {
        const BackupMedia media = BackupMedia::open(mediaPath());
        const std::filesystem::path data = folder / "restored.mdf";
        const std::filesystem::path log = folder / "restored.ldf";
        StagedRestore staged(media, position, {data, log});
        staged.commit();
        return {readBytes(data), readBytes(log)};
    }

    static Kind kindOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const BackupError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no BackupError";
        return Kind::NoSuchSet;
    }

    testing::TempFolder folder;
};

TEST_F(BackupFile, ARoundTripKeepsEveryByteAndWhatItRecords)
{
    // Three chunks and a bit, so that content crosses the copy buffer's edges.
    const std::vector<uint8_t> data = testing::randomBytes((3 << 20) + 17, 1);
    const std::vector<uint8_t> log = testing::randomBytes(1000, 2);
    makeDatabase(data, log);

    const BackupSetInfo written = writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    EXPECT_EQ(written.position, 1);

    const BackupMedia media = BackupMedia::open(mediaPath());
    ASSERT_EQ(media.sets().size(), 1u);
    const BackupSetInfo& set = media.set(1);
    EXPECT_EQ(set.position, 1);
    EXPECT_EQ(set.databaseName, "Shop");
    EXPECT_EQ(set.backupTime, kMonday);
    ASSERT_EQ(set.files.size(), 2u);
    EXPECT_EQ(set.files[0].logicalName, "Shop_Data");
    EXPECT_EQ(set.files[0].type, FileType::Data);
    EXPECT_EQ(set.files[0].physicalPath, dataPath().string());
    EXPECT_EQ(set.files[0].size, data.size());
    EXPECT_EQ(set.files[1].logicalName, "Shop_log");
    EXPECT_EQ(set.files[1].type, FileType::Log);
    EXPECT_EQ(set.files[1].physicalPath, logPath().string());
    EXPECT_EQ(set.files[1].size, log.size());
    EXPECT_EQ(set.contentSize(), data.size() + log.size());
    EXPECT_EQ(written.files.size(), 2u);
    EXPECT_EQ(written.files[0].size, data.size());

    const auto [restoredData, restoredLog] = restored(1);
    EXPECT_TRUE(restoredData == data);
    EXPECT_TRUE(restoredLog == log);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Shop backup.bqz", "Shop_Data.MDF", "Shop_Log.LDF",
                                                        "restored.ldf", "restored.mdf"}));
}

TEST_F(BackupFile, EmptyFilesAndNamesOutsideAsciiSurvive)
{
    writeBytes(folder / "Дفتر.mdf", {});
    writeBytes(folder / "Дفتر.ldf", {0x00});
    const NewBackupSet set{"دفتر روزنامه",
                           kMonday,
                           {{"دفتر_Data", FileType::Data, (folder / "Дفتر.mdf").string(), nullptr},
                            {"دفتر_log", FileType::Log, (folder / "Дفتر.ldf").string(), nullptr}}};
    writeBackupSet(mediaPath(), set, BackupWriteMode::Append);
    const BackupMedia media = BackupMedia::open(mediaPath());
    EXPECT_EQ(media.set(1).databaseName, "دفتر روزنامه");
    EXPECT_EQ(media.set(1).files[0].logicalName, "دفتر_Data");
    EXPECT_EQ(media.set(1).files[1].physicalPath, (folder / "Дفتر.ldf").string());
    const auto [data, log] = restored(1);
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(log, std::vector<uint8_t>{0x00});
}

TEST_F(BackupFile, ASecondBackupIsAppendedAndTheFirstStaysRestorable)
{
    const std::vector<uint8_t> first = testing::randomBytes(5000, 3);
    const std::vector<uint8_t> second = testing::randomBytes(7000, 4);
    makeDatabase(first, {1, 2, 3});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    const std::vector<uint8_t> fileAfterFirst = readBytes(mediaPath());

    makeDatabase(second, {4, 5});
    const BackupSetInfo written = writeBackupSet(mediaPath(), shopSet(kMonday + std::chrono::hours(1)),
                                                 BackupWriteMode::Append);
    EXPECT_EQ(written.position, 2);

    // Appending leaves the earlier bytes as they were.
    const std::vector<uint8_t> fileAfterSecond = readBytes(mediaPath());
    ASSERT_GT(fileAfterSecond.size(), fileAfterFirst.size());
    EXPECT_TRUE(std::equal(fileAfterFirst.begin(), fileAfterFirst.end(), fileAfterSecond.begin()));

    const BackupMedia media = BackupMedia::open(mediaPath());
    ASSERT_EQ(media.sets().size(), 2u);
    EXPECT_EQ(media.set(2).backupTime, kMonday + std::chrono::hours(1));
    EXPECT_EQ(restored(1).first, first);
    EXPECT_EQ(restored(1).second, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(restored(2).first, second);
    EXPECT_EQ(restored(2).second, (std::vector<uint8_t>{4, 5}));
}

TEST_F(BackupFile, BackupsIntoOneFileAtOnceKeepEverySet)
{
    makeDatabase(testing::randomBytes(200000, 12), {1});
    constexpr int kPerThread = 6;
    auto appendSome = [&] {
        for (int i = 0; i < kPerThread; ++i)
            writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    };
    std::thread first(appendSome);
    std::thread second(appendSome);
    first.join();
    second.join();
    const BackupMedia media = BackupMedia::open(mediaPath());
    EXPECT_EQ(media.sets().size(), 2u * kPerThread);
}

TEST_F(BackupFile, ReplaceModeLeavesOnlyTheNewSetEvenOverAForeignFile)
{
    makeDatabase({9, 9, 9}, {8});
    writeBytes(mediaPath(), {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Replace);
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    makeDatabase({7}, {6});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Replace);
    const BackupMedia media = BackupMedia::open(mediaPath());
    ASSERT_EQ(media.sets().size(), 1u);
    EXPECT_EQ(restored(1).first, std::vector<uint8_t>{7});
}

TEST_F(BackupFile, AnEmptyExistingFileIsTakenAsNewMedia)
{
    makeDatabase({1}, {2});
    writeBytes(mediaPath(), {});
    EXPECT_EQ(writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append).position, 1);
    EXPECT_EQ(BackupMedia::open(mediaPath()).sets().size(), 1u);
}

TEST_F(BackupFile, SetsOutsideTheFileAreReported)
{
    makeDatabase({1}, {2});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    const BackupMedia media = BackupMedia::open(mediaPath());
    for (int position : {0, 2, -1}) {
        EXPECT_EQ(kindOf([&] { media.set(position); }), Kind::NoSuchSet) << position;
        EXPECT_EQ(kindOf([&] { StagedRestore(media, position, {folder / "a", folder / "b"}); }), Kind::NoSuchSet);
    }
}

// The layout of a one-set file with small content, for the damage cases.
struct Layout {
    static constexpr std::size_t headerLengthAt = 16 + 4;
    static constexpr std::size_t headerAt = 16 + 8;
};

class DamagedBackupFile : public BackupFile {
protected:
    void SetUp() override
    {
        makeDatabase(testing::randomBytes(300, 5), testing::randomBytes(40, 6));
        writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
        good = readBytes(mediaPath());
        headerLength = readU32Le(good.data() + Layout::headerLengthAt);
    }
    // Rewrites the set header through `edit` and gives it a matching checksum,
    // so that only the reader's bounds can catch the lie.
    std::vector<uint8_t> withHeader(const std::function<void(std::vector<uint8_t>&)>& edit) const
    {
        std::vector<uint8_t> header(good.begin() + Layout::headerAt, good.begin() + Layout::headerAt + headerLength);
        edit(header);
        std::vector<uint8_t> bytes(good.begin(), good.begin() + Layout::headerLengthAt);
        uint8_t length[4];
        writeU32Le(length, static_cast<uint32_t>(header.size()));
        bytes.insert(bytes.end(), length, length + 4);
        bytes.insert(bytes.end(), header.begin(), header.end());
        uint8_t crc[4];
        writeU32Le(crc, crc32c(0, header.data(), header.size()));
        bytes.insert(bytes.end(), crc, crc + 4);
        bytes.insert(bytes.end(), good.begin() + Layout::headerAt + headerLength + 4, good.end());
        return bytes;
    }
    Kind openKind(const std::vector<uint8_t>& bytes)
    {
        writeBytes(mediaPath(), bytes);
        return kindOf([&] { BackupMedia::open(mediaPath()); });
    }

    std::vector<uint8_t> good;
    uint32_t headerLength = 0;
};

TEST_F(DamagedBackupFile, ForeignDamagedAndLyingFilesAreReportedOnOpen)
{
    auto flipped = [&](std::size_t at) {
        std::vector<uint8_t> bytes = good;
        bytes[at] ^= 0x40;
        return bytes;
    };
    auto withU32 = [&](std::size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        writeU32Le(bytes.data() + at, value);
        return bytes;
    };
    std::vector<uint8_t> version2 = withU32(8, 2);
    writeU32Le(version2.data() + 12, crc32c(0, version2.data(), 12));
    const std::string text = "1> BACKUP DATABASE Shop TO DISK = 'x'\n";
    // Offsets inside the header: i64 time, then the name's u16 length.
    const std::size_t fileCountAt = 8 + 2 + 4;  // "Shop"
    const std::size_t firstSizeAt = fileCountAt + 2 + 2 + 9 + 1 + 2 + dataPath().string().size();

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Kind kind;
    } cases[] = {
        {"empty", {}, Kind::NotBackupMedia},
        {"text file", std::vector<uint8_t>(text.begin(), text.end()), Kind::NotBackupMedia},
        {"magic altered", flipped(3), Kind::NotBackupMedia},
        {"newer version", version2, Kind::UnsupportedVersion},
        {"media header checksum", flipped(13), Kind::Damaged},
        {"set marker", flipped(16), Kind::Damaged},
        {"header length huge", withU32(Layout::headerLengthAt, 0xFFFFFFFF), Kind::Damaged},
        {"header length zero", withU32(Layout::headerLengthAt, 0), Kind::Damaged},
        {"header length past the end", withU32(Layout::headerLengthAt, kMaxSetHeaderLength), Kind::Truncated},
        {"header byte", flipped(Layout::headerAt + 9), Kind::Damaged},
        {"header checksum", flipped(Layout::headerAt + headerLength + 1), Kind::Damaged},
        {"garbage after the last set", [&] { auto b = good; b.push_back('x'); return b; }(), Kind::Truncated},
        {"garbage set marker after the last set",
         [&] { auto b = good; b.insert(b.end(), {'x', 'x', 'x', 'x', 1, 0, 0, 0}); return b; }(), Kind::Damaged},
        {"no files", withHeader([&](auto& h) { h[fileCountAt] = 0; h[fileCountAt + 1] = 0; }), Kind::Damaged},
        {"too many files", withHeader([&](auto& h) { h[fileCountAt] = 0xFF; h[fileCountAt + 1] = 0xFF; }),
         Kind::Damaged},
        {"unknown file type", withHeader([&](auto& h) { h[fileCountAt + 2 + 2 + 9] = 'X'; }), Kind::Damaged},
        {"name longer than the header", withHeader([&](auto& h) { h[8] = 0xFF; h[9] = 0x0F; }), Kind::Damaged},
        {"header with bytes left over", withHeader([&](auto& h) { h.push_back(0); }), Kind::Damaged},
        {"content length beyond the file",
         withHeader([&](auto& h) { h[firstSizeAt + 7] = 0x40; }), Kind::Truncated},
        {"content length all ones",
         withHeader([&](auto& h) { std::fill(h.begin() + firstSizeAt, h.begin() + firstSizeAt + 8, 0xFF); }),
         Kind::Truncated},
    };
    // Rewriting the header unchanged must give back the sound file.
    ASSERT_EQ(withHeader([](auto&) {}), good);
    for (const auto& c : cases)
        EXPECT_EQ(openKind(c.bytes), c.kind) << c.name;
}

TEST_F(DamagedBackupFile, EveryCutThatIsNotASetBoundaryIsReported)
{
    // A second set, so that the one boundary inside the file is checked too.
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    const std::vector<uint8_t> twoSets = readBytes(mediaPath());
    // From the longest cut down, shortening the same file each time.
    for (std::size_t length = twoSets.size(); length-- > 0;) {
        std::filesystem::resize_file(mediaPath(), length);
        if (length == good.size()) {
            EXPECT_EQ(BackupMedia::open(mediaPath()).sets().size(), 1u);
            continue;
        }
        if (length == kMediaHeaderLength) {
            EXPECT_TRUE(BackupMedia::open(mediaPath()).sets().empty()) << "a media header alone holds no set";
            continue;
        }
        const Kind expected = length < kMediaHeaderLength ? Kind::NotBackupMedia : Kind::Truncated;
        ASSERT_EQ(kindOf([&] { BackupMedia::open(mediaPath()); }), expected) << "cut at " << length;
    }
}

TEST_F(DamagedBackupFile, DamagedContentIsFoundOnRestoreAndReplacesNothing)
{
    for (const bool inLog : {false, true}) {
        std::vector<uint8_t> bytes = good;
        const std::size_t contentAt = Layout::headerAt + headerLength + 4;
        bytes[inLog ? bytes.size() - 10 : contentAt + 100] ^= 0x01;
        writeBytes(mediaPath(), bytes);
        const std::vector<uint8_t> oldData = {0xAA};
        const std::vector<uint8_t> oldLog = {0xBB};
        writeBytes(folder / "target.mdf", oldData);
        writeBytes(folder / "target.ldf", oldLog);

        const BackupMedia media = BackupMedia::open(mediaPath());
        EXPECT_EQ(media.set(1).files.size(), 2u) << "listing does not read the content";
        try {
            StagedRestore(media, 1, {folder / "target.mdf", folder / "target.ldf"}).commit();
            ADD_FAILURE() << "damage not found";
        } catch (const BackupError& e) {
            EXPECT_EQ(e.kind(), Kind::ContentDamaged);
            EXPECT_EQ(std::string(e.what()), "the content of file '" + std::string(inLog ? "Shop_log" : "Shop_Data") +
                                                 "' in '" + mediaPath().string() + "' does not match its checksum");
        }
        EXPECT_EQ(readBytes(folder / "target.mdf"), oldData);
        EXPECT_EQ(readBytes(folder / "target.ldf"), oldLog);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"Shop backup.bqz", "Shop_Data.MDF", "Shop_Log.LDF",
                                                            "target.ldf", "target.mdf"}));
    }
}

TEST_F(BackupFile, AppendingToAFileThatIsNotABackupFailsAndLeavesIt)
{
    makeDatabase({1}, {2});
    const std::vector<uint8_t> foreign = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    writeBytes(mediaPath(), foreign);
    EXPECT_EQ(kindOf([&] { writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append); }),
              Kind::NotBackupMedia);
    EXPECT_EQ(readBytes(mediaPath()), foreign);
}

TEST_F(BackupFile, AWriteThatFailsPartWayLeavesTheEarlierFileExactlyAsItWas)
{
    makeDatabase(testing::randomBytes(1000, 8), {1});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    const std::vector<uint8_t> earlier = readBytes(mediaPath());

    makeDatabase(testing::randomBytes(200000, 9), {2});
    for (const BackupWriteMode mode : {BackupWriteMode::Append, BackupWriteMode::Replace}) {
        try {
            testing::FileSizeLimit limit(earlier.size() + 50000);
            writeBackupSet(mediaPath(), shopSet(), mode);
            ADD_FAILURE() << "the write should have failed";
        } catch (const BackupError& e) {
            EXPECT_EQ(e.kind(), Kind::CannotWriteMedia);
            EXPECT_EQ(e.osError(), EFBIG);
            EXPECT_EQ(e.path(), mediaPath());
        }
        EXPECT_EQ(readBytes(mediaPath()), earlier);
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"Shop backup.bqz", "Shop_Data.MDF", "Shop_Log.LDF"}));
    }
}

class FailingSource : public ContentSource {
public:
    std::size_t read(std::span<uint8_t> buffer) override
    {
        if (calls_++ == 0) {
            std::fill(buffer.begin(), buffer.end(), 0x5A);
            return buffer.size();
        }
        throw std::system_error(EIO, std::generic_category(), "read");
    }

private:
    int calls_ = 0;
};

TEST_F(BackupFile, ASourceThatFailsPartWayLeavesNoNewFile)
{
    makeDatabase({1}, {2});
    FailingSource failing;
    NewBackupSet set = shopSet();
    set.files[1].content = &failing;
    try {
        writeBackupSet(mediaPath(), set, BackupWriteMode::Append);
        ADD_FAILURE() << "the write should have failed";
    } catch (const BackupError& e) {
        EXPECT_EQ(e.kind(), Kind::CannotReadSource);
        EXPECT_EQ(e.osError(), EIO);
        EXPECT_EQ(e.path(), logPath());
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"Shop_Data.MDF", "Shop_Log.LDF"}));
}

TEST_F(BackupFile, PathsThatCannotBeUsedAreReportedWithTheirOsError)
{
    makeDatabase({1}, {2});
    std::filesystem::create_directory(folder / "a folder");
    NewBackupSet missingSource = shopSet();
    missingSource.files[0].physicalPath = (folder / "gone.mdf").string();

    const struct {
        const char* name;
        std::function<void()> action;
        Kind kind;
        int osError;
    } cases[] = {
        {"backup into a missing folder",
         [&] { writeBackupSet(folder / "no such folder" / "x.bqz", shopSet(), BackupWriteMode::Append); },
         Kind::CannotOpenMedia, ENOENT},
        {"backup onto a folder",
         [&] { writeBackupSet(folder / "a folder", shopSet(), BackupWriteMode::Append); }, Kind::CannotOpenMedia,
         EISDIR},
        {"backup of a missing database file",
         [&] { writeBackupSet(mediaPath(), missingSource, BackupWriteMode::Append); }, Kind::CannotReadSource,
         ENOENT},
        {"list a missing file", [&] { BackupMedia::open(folder / "missing.bqz"); }, Kind::CannotOpenMedia, ENOENT},
        {"list a folder", [&] { BackupMedia::open(folder / "a folder"); }, Kind::CannotOpenMedia, EISDIR},
    };
    for (const auto& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.name;
        } catch (const BackupError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.osError(), c.osError) << c.name;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(mediaPath()));
}

TEST_F(BackupFile, RestoreTargetsMustBeOnePerFileEachDifferentAndReachable)
{
    makeDatabase({1, 1}, {2});
    writeBackupSet(mediaPath(), shopSet(), BackupWriteMode::Append);
    const BackupMedia media = BackupMedia::open(mediaPath());
    EXPECT_THROW(StagedRestore(media, 1, {folder / "one"}), std::invalid_argument);
    EXPECT_THROW(StagedRestore(media, 1, {folder / "same", folder / "." / "same"}), std::invalid_argument);

    writeBytes(folder / "kept.mdf", {0xAA});
    try {
        StagedRestore(media, 1, {folder / "kept.mdf", folder / "no such folder" / "x.ldf"}).commit();
        ADD_FAILURE() << "restore into a missing folder";
    } catch (const BackupError& e) {
        EXPECT_EQ(e.kind(), Kind::CannotWriteTarget);
        EXPECT_EQ(e.osError(), ENOENT);
        EXPECT_EQ(e.path(), folder / "no such folder" / "x.ldf");
    }
    EXPECT_EQ(readBytes(folder / "kept.mdf"), std::vector<uint8_t>{0xAA});

    // Over existing files, as RESTORE WITH REPLACE does.
    StagedRestore(media, 1, {folder / "kept.mdf", folder / "kept.ldf"}).commit();
    EXPECT_EQ(readBytes(folder / "kept.mdf"), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(readBytes(folder / "kept.ldf"), std::vector<uint8_t>{2});
}

}  // namespace
}  // namespace standin::files
