// IDENTITY columns and SET IDENTITY_INSERT, with SQL Server's rules and texts.
#include <gtest/gtest.h>

#include "EngineHarness.h"

namespace standin::test {
namespace {

class Identity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.run("create database Shop;"
                        "create table Shop.dbo.Item (Id int identity(10,5) not null, Name varchar(10));"
                        "create table Shop.dbo.Other (Id int identity, N int);"
                        "create table Shop.dbo.NoIdentity (N int)")
                      .firstError(),
                  "");
    }
    std::vector<std::string> ids() { return h.run("select Id from Shop..Item order by Id").rows(); }
    EngineHarness h;
};

TEST_F(Identity, GeneratesFromSeedByIncrement) {
    h.run("insert into Shop..Item (Name) values ('a'), ('b'); insert into Shop..Item (Name) select 'c'");
    EXPECT_EQ(ids(), (std::vector<std::string>{"10", "15", "20"}));
    EXPECT_EQ(h.run("insert into Shop..Item (Name) values ('d') select @@identity as i").rows(),
              std::vector<std::string>{"25"});
}

TEST_F(Identity, ExplicitValueWhileOffIs544) {
    EXPECT_EQ(h.run("insert into Shop.dbo.Item (Id, Name) values (1, 'a')").errors(),
              std::vector<std::string>{"error 544/1/16 Cannot insert explicit value for identity column in table "
                                       "'Item' when IDENTITY_INSERT is set to OFF."});
}

TEST_F(Identity, MissingValueWhileOnIs545) {
    EXPECT_EQ(h.run("set identity_insert Shop.dbo.Item on\ninsert into Shop.dbo.Item (Name) values ('a')").errors(),
              std::vector<std::string>{"error 545/1/16 Explicit value must be specified for identity column in "
                                       "table 'Item' either when IDENTITY_INSERT is set to ON or when a replication "
                                       "user is inserting into a NOT FOR REPLICATION identity column."});
}

TEST_F(Identity, SecondTableIs8107) {
    EXPECT_EQ(h.run("use Shop\nset identity_insert Shop.dbo.Item on\nset identity_insert Other on").firstError(),
              "error 8107/1/16 IDENTITY_INSERT is already ON for table 'Shop.dbo.Item'. Cannot perform SET "
              "operation for table 'Other'.");
}

TEST_F(Identity, TableWithoutIdentityIs8106) {
    EXPECT_EQ(h.run("set identity_insert Shop.dbo.NoIdentity on").errors(),
              std::vector<std::string>{"error 8106/1/16 Table 'Shop.dbo.NoIdentity' does not have the identity "
                                       "property. Cannot perform SET operation."});
}

TEST_F(Identity, MissingTableIs1088) {
    EXPECT_EQ(h.run("set identity_insert Shop.dbo.Nope on").firstError(),
              "error 1088/11/16 Cannot find the object \"Shop.dbo.Nope\" because it does not exist or you do not "
              "have permissions.");
}

TEST_F(Identity, ExplicitValuesMoveTheCurrentValue) {
    h.run("set identity_insert Shop.dbo.Item on\n"
          "insert into Shop.dbo.Item (Id, Name) values (100, 'a'), (40, 'b')\n"
          "set identity_insert Shop.dbo.Item off\n"
          "insert into Shop.dbo.Item (Name) values ('c')");
    EXPECT_EQ(ids(), (std::vector<std::string>{"40", "100", "105"}));
}

TEST_F(Identity, SmallerExplicitValueLeavesTheCurrentValue) {
    h.run("insert into Shop..Item (Name) values ('a'), ('b')\n"
          "set identity_insert Shop.dbo.Item on insert into Shop.dbo.Item (Id, Name) values (1, 'x')\n"
          "set identity_insert Shop.dbo.Item off insert into Shop..Item (Name) values ('c')");
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "10", "15", "20"}));
}

TEST_F(Identity, OnlyOneTableAtATimeAndOffReleasesIt) {
    EXPECT_EQ(h.run("set identity_insert Shop.dbo.Item on\nset identity_insert Shop.dbo.Item on\n"
                    "set identity_insert Shop.dbo.Item off\nset identity_insert Shop.dbo.Other on")
                  .errors(),
              std::vector<std::string>{});
}

TEST_F(Identity, NoColumnListWhileOnIs8101) {
    EXPECT_EQ(h.run("set identity_insert Shop.dbo.Item on\ninsert into Shop.dbo.Item values (1, 'a')").firstError(),
              "error 8101/1/16 An explicit value for the identity column in table 'Shop.dbo.Item' can only be "
              "specified when a column list is used and IDENTITY_INSERT is ON.");
}

TEST_F(Identity, CopyStatementKeepsSourceIdentities) {
    ASSERT_EQ(h.run("create database Target;"
                    "create table Target.dbo.Item (Id int identity(1,1) not null, Name nvarchar(10) not null, Extra money)")
                  .firstError(),
              "");
    h.run("insert into Shop..Item (Name) values ('a'), (NULL)");
    Recorded copy = h.run(
        "Set Identity_Insert Target.dbo.Item on\r\n Insert Into Target.dbo.Item(\r\n[Id],[Name],[Extra]\r\n)\r\n"
        " Select \r\nisnull([Id], 0 ),isnull([Name], '' ),0 as [Extra]\r\n From Shop.dbo.Item\r\n"
        "Set Identity_Insert Target.dbo.Item off");
    EXPECT_EQ(copy.events, std::vector<std::string>{"done 2"});
    EXPECT_EQ(h.run("select Id, Name, Extra from Target..Item order by Id").rows(),
              (std::vector<std::string>{"10|a|0.0000", "15||0.0000"}));
    h.run("insert into Target..Item (Name) values ('next')");
    EXPECT_EQ(h.run("select max(Id) from Target..Item").rows(), std::vector<std::string>{"16"});
}

}  // namespace
}  // namespace standin::test
