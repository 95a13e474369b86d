#include "files/DatabaseList.h"

#include "FilesTestSupport.h"

#include <cerrno>
#include <system_error>

namespace standin::files {
namespace {

using testing::readBytes;
using testing::writeBytes;

const Timestamp kCreated = Timestamp(std::chrono::microseconds(1'700'000'000'000'001));

DatabaseRecord database(std::string name, int dbid = 0)
{
    DatabaseRecord record;
    record.dbid = dbid;
    record.name = std::move(name);
    record.created = kCreated;
    record.files = {{1, record.name + "_Data", FileType::Data, "/data/" + record.name + "_Data.MDF", 8192},
                    {2, record.name + "_log", FileType::Log, "/data/" + record.name + "_Log.LDF", 512}};
    return record;
}

TEST(DatabaseList, SystemDatabasesGetTheirIdsAndUserDatabasesTheLowestFreeFromFive)
{
    DatabaseList list;
    const struct {
        const char* name;
        int dbid;
    } steps[] = {
        {"Shop", 5}, {"master", 1}, {"MSDB", 4}, {"Stock", 6}, {"tempdb", 2}, {"model", 3}, {"Ledger", 7},
    };
    for (const auto& step : steps)
        EXPECT_EQ(list.add(database(step.name)).dbid, step.dbid) << step.name;

    EXPECT_TRUE(list.remove("STOCK"));
    EXPECT_FALSE(list.remove("Stock"));
    EXPECT_EQ(list.nextId("Again"), 6) << "a freed id is used again";
    EXPECT_EQ(list.add(database("Again")).dbid, 6);
    EXPECT_EQ(list.nextId("More"), 8);

    std::vector<int> order;
    for (const DatabaseRecord& record : list.databases())
        order.push_back(record.dbid);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(DatabaseList, NamesCompareWithoutCaseAndClashesAreRefused)
{
    DatabaseList list;
    list.add(database("DerevEvivEdoriv"));
    EXPECT_EQ(list.find("derevevivedoriv")->dbid, 5);
    EXPECT_EQ(list.find(5)->name, "DerevEvivEdoriv");
    EXPECT_EQ(list.find("BeforVaviDB"), nullptr);
    EXPECT_EQ(list.find(6), nullptr);
    EXPECT_THROW(list.add(database("DEREVEVIVEDORIV")), std::invalid_argument);
    EXPECT_THROW(list.add(database("Other", 5)), std::invalid_argument);
    EXPECT_THROW(list.add(database("Other", 32768)), std::invalid_argument);
    EXPECT_THROW(list.add(database("")), std::invalid_argument);

    list.add(database("BeforVaviDB"));
    DatabaseRecord renamed = database("derevevivedoriv", 6);
    EXPECT_THROW(list.replace(renamed), std::invalid_argument) << "the name belongs to dbid 5";
    DatabaseRecord moved = database("BeforVaviDB", 6);
    moved.files[0].physicalPath = "/elsewhere/B.mdf";
    list.replace(moved);
    EXPECT_EQ(list.find("BeforVaviDB")->dataFile()->physicalPath, "/elsewhere/B.mdf");
    EXPECT_THROW(list.replace(database("Ghost", 9)), std::invalid_argument);
}

TEST(DatabaseList, ItIsRunOutOfIdsWithAClearRefusal)
{
    DatabaseList list;
    list.add(database("last", DatabaseList::kLastId));
    EXPECT_EQ(list.nextId("x"), 5);
    for (int id = 5; id < DatabaseList::kLastId; ++id)
        list.add(database("db" + std::to_string(id), id));
    EXPECT_EQ(list.nextId("x"), 0);
    EXPECT_THROW(list.add(database("x")), std::invalid_argument);
}

TEST(DatabaseList, SavedAndLoadedItIsTheSameListWhateverTheNamesHold)
{
    testing::TempFolder folder;
    EXPECT_TRUE(DatabaseList::load(folder.path()).databases().empty()) << "a new data folder";

    DatabaseList list;
    list.add(database("master"));
    DatabaseRecord odd = database("a b%c\td\ne\x7F");
    odd.files[0].physicalPath = "/program dir/it's 100% here/دفتر_Data.MDF";
    odd.files[1].size = UINT64_MAX;
    odd.created = Timestamp(std::chrono::microseconds(-5));  // before 1970
    list.add(odd);
    DatabaseRecord fileless = database("Bare");
    fileless.files.clear();
    list.add(fileless);
    list.save(folder.path());

    const DatabaseList loaded = DatabaseList::load(folder.path());
    ASSERT_EQ(loaded.databases().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const DatabaseRecord& a = list.databases()[i];
        const DatabaseRecord& b = loaded.databases()[i];
        EXPECT_EQ(b.dbid, a.dbid);
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.created, a.created);
        ASSERT_EQ(b.files.size(), a.files.size());
        for (std::size_t f = 0; f < a.files.size(); ++f) {
            EXPECT_EQ(b.files[f].fileId, a.files[f].fileId);
            EXPECT_EQ(b.files[f].logicalName, a.files[f].logicalName);
            EXPECT_EQ(b.files[f].type, a.files[f].type);
            EXPECT_EQ(b.files[f].physicalPath, a.files[f].physicalPath);
            EXPECT_EQ(b.files[f].size, a.files[f].size);
        }
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"databases.list"});
}

TEST(DatabaseList, ADamagedListFileIsRefusedWithItsLine)
{
    testing::TempFolder folder;
    DatabaseList list;
    list.add(database("master"));
    list.add(database("Shop"));
    list.save(folder.path());
    const std::vector<uint8_t> good = readBytes(folder / DatabaseList::kFileName);
    const std::string text(good.begin(), good.end());

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const struct {
        const char* name;
        std::string text;
        std::string message;
    } cases[] = {
        {"cut inside the last line", text.substr(0, text.size() - 3), "line 8: the last line is not complete"},
        {"end line missing", text.substr(0, text.find("end ")), "line 7: the end line is missing"},
        {"a changed size", replaced(" 8192 ", " 8193 "), "line 8: the checksum does not match"},
        {"foreign", "PK\x03\x04\n", "line 1: this is not a database list of this server"},
        {"empty", "", "line 0: the end line is missing"},
        {"dbid out of range", replaced("db 5 ", "db 99999 "), "line 5: dbid '99999' is not a number in range"},
        {"bad escape", replaced("Shop_Data ", "Shop%G1 "), "line 6: a %-escape is not hexadecimal"},
        {"escape cut short", replaced("Shop_Data ", "Shop% "), "line 6: a %-escape is cut short"},
        {"unknown line", replaced("file 2 L", "fil 2 L"), "line 4: the line is not understood"},
        {"file type", replaced("file 2 L", "file 2 X"), "line 4: file type 'X' is neither D nor L"},
        {"a line after the end", text + "db 6 0 x\n", "line 9: lines follow the end line"},
    };
    const std::string prefix = "the database list '" + (folder / DatabaseList::kFileName).string() + "' is damaged at ";
    for (const auto& c : cases) {
        writeBytes(folder / DatabaseList::kFileName, std::vector<uint8_t>(c.text.begin(), c.text.end()));
        try {
            DatabaseList::load(folder.path());
            ADD_FAILURE() << c.name;
        } catch (const DatabaseListError& e) {
            EXPECT_EQ(std::string(e.what()), prefix + c.message) << c.name;
        }
    }
}

TEST(DatabaseList, ASaveThatFailsLeavesTheEarlierListAsItWas)
{
    testing::TempFolder folder;
    DatabaseList list;
    list.add(database("master"));
    list.save(folder.path());
    const std::vector<uint8_t> earlier = readBytes(folder / DatabaseList::kFileName);

    for (int i = 0; i < 40; ++i)
        list.add(database("Database number " + std::to_string(i)));
    try {
        testing::FileSizeLimit limit(earlier.size() + 100);
        list.save(folder.path());
        ADD_FAILURE() << "the save should have failed";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EFBIG);
    }
    EXPECT_EQ(readBytes(folder / DatabaseList::kFileName), earlier);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"databases.list"});
    EXPECT_EQ(DatabaseList::load(folder.path()).databases().size(), 1u);

    EXPECT_THROW(list.save(folder / "no such folder"), std::system_error);
}

}  // namespace
}  // namespace standin::files
