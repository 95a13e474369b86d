// An attention from the client stops a long statement, which then changes nothing.
#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace standin::test {
namespace {

// Reports the attention from the n-th time it is asked on.
class CancellingSink : public RecordingSink {
public:
    CancellingSink(Recorded& out, int askedBeforeCancel) : RecordingSink(out), left_(askedBeforeCancel) {}
    bool cancelRequested() const override { return --left_ < 0; }

private:
    mutable int left_;
};

TEST(Cancel, StopsALongInsertSelectAndRollsItBack) {
    EngineHarness h;
    std::string setup = "create database Big; create table Big.dbo.Src (a int, b nvarchar(40));"
                        " create table Big.dbo.Dst (a int, b nvarchar(40));"
                        " insert into Big.dbo.Src values (1, N'some text to copy around')";
    for (int k = 0; k < 17; ++k) setup += "; insert into Big.dbo.Src select a + 1, b from Big.dbo.Src";
    ASSERT_EQ(h.run(setup).firstError(), "");
    Recorded r;
    // The first questions come between statements; later ones from inside the running INSERT.
    CancellingSink sink(r, 3);
    h.session().executeBatch("insert into Big.dbo.Dst select a, isnull(b, '') from Big.dbo.Src", sink);
    EXPECT_EQ(r.errors(), std::vector<std::string>{});
    EXPECT_EQ(h.run("select count(*) from Big.dbo.Dst").rows(), std::vector<std::string>{"0"});
    EXPECT_EQ(h.run("select count(*) from Big.dbo.Src").rows(), std::vector<std::string>{"131072"});
}

}  // namespace
}  // namespace standin::test
