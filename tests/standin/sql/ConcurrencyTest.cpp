// Sessions on their own threads writing the same table, as the server runs
// one session per connection.
#include <gtest/gtest.h>

#include <thread>

#include "EngineHarness.h"

namespace standin::test {
namespace {

TEST(Concurrency, SessionsWritingOneTableLoseNothing) {
    EngineHarness h;
    ASSERT_EQ(h.run("create database Shared; create table Shared.dbo.Log (Id int identity(1,1) not null, "
                    "Who int not null, N int not null)")
                  .firstError(),
              "");
    constexpr int kSessions = 4;
    constexpr int kInserts = 50;
    std::vector<std::string> failures(kSessions);
    std::vector<std::thread> threads;
    for (int s = 0; s < kSessions; ++s) {
        threads.emplace_back([&, s] {
            auto session = h.openSession();
            for (int n = 0; n < kInserts; ++n) {
                Recorded r;
                RecordingSink sink(r);
                session->executeBatch("insert into Shared.dbo.Log (Who, N) values (" + std::to_string(s) + ", " +
                                          std::to_string(n) + "), (" + std::to_string(s) + ", " +
                                          std::to_string(n) + ")",
                                      sink);
                if (!r.firstError().empty() && failures[static_cast<size_t>(s)].empty())
                    failures[static_cast<size_t>(s)] = r.firstError();
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& f : failures) EXPECT_EQ(f, "");
    EXPECT_EQ(h.run("select count(*), count(distinct Id), min(Id), max(Id) from Shared.dbo.Log").rows(),
              std::vector<std::string>{"400|400|1|400"});
}

}  // namespace
}  // namespace standin::test
