// Sessions at work at the same time: writes to one database from two
// sessions all arrive, and a database replaced by RESTORE is read either
// whole as it was or whole as restored, never half and half.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineHarness.h"

namespace standin::test {
namespace {

Recorded runOn(Session& session, const std::string& sql) {
    Recorded out;
    RecordingSink sink(out);
    session.executeBatch(sql, sink);
    return out;
}

TEST(Concurrency, TwoSessionsWritingOneDatabaseLoseNoRow) {
    EngineHarness h;
    ASSERT_EQ(h.run("create database W; create table W.dbo.T (s int, n int)").firstError(), "");
    constexpr int kRows = 200;
    auto writer = [&](int id, std::string* firstError) {
        auto session = h.openSession();
        for (int n = 0; n < kRows; ++n) {
            std::string error = runOn(*session, "insert into W.dbo.T values (" + std::to_string(id) + ", " +
                                                    std::to_string(n) + ")")
                                    .firstError();
            if (!error.empty() && firstError->empty()) *firstError = error;
        }
    };
    std::string error1, error2;
    std::thread one(writer, 1, &error1);
    std::thread two(writer, 2, &error2);
    one.join();
    two.join();
    EXPECT_EQ(error1, "");
    EXPECT_EQ(error2, "");
    EXPECT_EQ(h.run("select s, count(*), count(distinct n) from W.dbo.T group by s order by s").rows(),
              (std::vector<std::string>{"1|200|200", "2|200|200"}));
}

TEST(Concurrency, AReaderSeesARestoredDatabaseWholeBeforeOrWholeAfter) {
    EngineHarness h;
    const std::string dir = h.dataDirectory().string() + "/";
    ASSERT_EQ(h.run("create database R ON (NAME = R_Data, FILENAME = '" + dir + "R.MDF') LOG ON (NAME = 'R_log', "
                    "FILENAME = '" + dir + "R.LDF'); create table R.dbo.T (v int)")
                  .firstError(),
              "");
    // Two backups of R: every row 1, and every row 2.
    std::string values;
    for (int i = 0; i < 500; ++i) values += std::string(i ? "," : "") + "(1)";
    ASSERT_EQ(h.run("insert into R.dbo.T values " + values).firstError(), "");
    ASSERT_EQ(h.run("BACKUP DATABASE R TO DISK = '" + dir + "ones.bqz'").firstError(), "");
    ASSERT_EQ(h.run("update R.dbo.T set v = 2").firstError(), "");
    ASSERT_EQ(h.run("BACKUP DATABASE R TO DISK = '" + dir + "twos.bqz'").firstError(), "");

    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::thread reader([&] {
        auto session = h.openSession();  // in master, so R is not "in use"
        while (!done) {
            Recorded r = runOn(*session, "select count(*), min(v), max(v) from R.dbo.T");
            seen.push_back(r.firstError().empty() ? r.rows().at(0) : r.firstError());
        }
    });
    for (int i = 0; i < 20; ++i) {
        const char* media = i % 2 ? "twos.bqz" : "ones.bqz";
        EXPECT_EQ(h.run("RESTORE DATABASE R FROM DISK = '" + dir + media + "' WITH REPLACE").firstError(), "");
    }
    done = true;
    reader.join();
    ASSERT_FALSE(seen.empty());
    for (const std::string& s : seen) EXPECT_TRUE(s == "500|1|1" || s == "500|2|2") << s;
}

}  // namespace
}  // namespace standin::test
