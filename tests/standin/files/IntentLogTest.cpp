#include "files/IntentLog.h"

#include "FilesTestSupport.h"

namespace standin::files {
namespace {

TEST(IntentLog, IntentsComeBackInOrderWithEveryByteAndUnfinishedWritesAreDropped)
{
    testing::TempFolder folder;
    const IntentLog log(folder / "intents");
    const Intent first{"drop", {{"db", "5", "Vavi Kala"}, {"file", "D", "/p/a b%c\n\td.mdf"}}};
    const Intent second{"backup", {{"media", "/p/x.bqz"}}};
    const auto firstPath = log.record(first);
    const auto secondPath = log.record(second);
    // What a crash leaves: a temporary file never renamed, and a cut intent.
    testing::writeBytes(folder / "intents" / ".z.intent.tmp-abcdef", {'V', 'Z'});
    const std::string cut = "VZINTENT 1 restore\ndb 0 Copy\n";
    testing::writeBytes(folder / "intents" / "99999999999999999999-1-000001.intent",
                        std::vector<uint8_t>(cut.begin(), cut.end()));

    const auto pending = log.pending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].path, firstPath);
    EXPECT_EQ(pending[0].intent.kind, "drop");
    EXPECT_EQ(pending[0].intent.lines, first.lines);
    EXPECT_EQ(pending[1].intent.lines, second.lines);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"intents"}));

    log.finish(firstPath);
    log.finish(secondPath);
    EXPECT_TRUE(log.pending().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder / "intents"));
}

TEST(IntentLog, OnlyTheTemporaryFilesOfTheNamedTargetAreRemoved)
{
    testing::TempFolder folder;
    for (const char* name : {".Vavi.bqz.tmp-Ab12Cd", ".Vavi.bqz.tmp-snapshot-Zz9911", ".Vavi.bqz.tmp-Ab12Cd.old",
                             "Vavi.bqz", ".Vavi.bqz2.tmp-Ab12Cd", ".Vavi.bqz.tmp-", "Kala.bqz"})
        testing::writeBytes(folder / name, {1});
    EXPECT_EQ(removeStrayTemporaries(folder / "Vavi.bqz"), 3);
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{".Vavi.bqz.tmp-", ".Vavi.bqz2.tmp-Ab12Cd", "Kala.bqz", "Vavi.bqz"}));
}

}  // namespace
}  // namespace standin::files
