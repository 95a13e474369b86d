// Bad input gets SQL Server's error and the session goes on.
#include <gtest/gtest.h>

#include <ostream>

#include "EngineHarness.h"

namespace standin::test {
namespace {

struct BadInput {
    const char* batch;
    const char* error;
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.batch; }

class Malformed : public ::testing::TestWithParam<BadInput> {};

TEST_P(Malformed, GivesAnErrorAndTheSessionGoesOn) {
    EngineHarness h;
    Recorded r = h.run(GetParam().batch);
    EXPECT_EQ(r.firstError(), GetParam().error);
    EXPECT_EQ(h.run("select 1 as a").rows(), std::vector<std::string>{"1"});
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Malformed,
    ::testing::Values(
        BadInput{"select 'abc", "error 105/1/15 Unclosed quotation mark after the character string 'abc'."},
        BadInput{"select [abc", "error 105/1/15 Unclosed quotation mark after the character string 'abc'."},
        BadInput{"/* never closed", "error 113/1/15 Missing end comment mark '*/'."},
        BadInput{"select", "error 156/1/15 Incorrect syntax near the keyword 'select'."},
        BadInput{"select 1e400",
                 "error 168/1/15 The floating point value '1e400' is out of the range of computer representation (8 "
                 "bytes)."},
        BadInput{"declare @v varchar(99999999999)",
                 "error 131/2/15 The size (99999999999) given to the type 'varchar' exceeds the maximum allowed for "
                 "any data type (8000)."},
        BadInput{"declare @v nvarchar(0)", "error 1001/1/15 Line 1: Length or precision specification 0 is invalid."},
        BadInput{"select 1 / 0", "error 8134/1/16 Divide by zero error encountered."},
        BadInput{"select cast(99999999999 as int)",
                 "error 8115/2/16 Arithmetic overflow error converting expression to data type int."},
        BadInput{"select 2147483647 + 1", "error 8115/2/16 Arithmetic overflow error converting expression to data "
                                          "type int."},
        BadInput{"create table t (a int, A int)",
                 "error 2705/3/16 Column names in each table must be unique. Column name 'A' in table 't' is "
                 "specified more than once."},
        BadInput{"create table t (a int) create table t (b int)",
                 "error 2714/6/16 There is already an object named 't' in the database."},
        BadInput{"select * from master..sysdatabases where name like '[a-'", ""},
        BadInput{"exec('select')", "error 156/1/15 Incorrect syntax near the keyword 'select'."},
        BadInput{"insert into master.dbo.sysdatabases (name) values ('x')",
                 "error 259/1/16 Ad hoc updates to system catalogs are not allowed."},
        BadInput{"select nosuchfunction(1)", "error 195/10/15 'NOSUCHFUNCTION' is not a recognized built-in function name."},
        BadInput{"drop database nosuch",
                 "error 3701/1/11 Cannot drop the database 'nosuch', because it does not exist or you do not have "
                 "permission."},
        BadInput{"create database master", "error 1801/3/16 Database 'master' already exists. Choose a different "
                                           "database name."}));

}  // namespace
}  // namespace standin::test
