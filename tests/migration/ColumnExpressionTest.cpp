#include "migration/ColumnExpression.h"

#include <gtest/gtest.h>

namespace {

struct ExpressionCase {
    const char* table;
    const char* column;
    int typeCode;
    bool present;
    const char* expected;
};

const ExpressionCase kCases[] = {
    // Present columns: the null replacement of the type group.
    {"Sample", "Qty", 56, true, "isnull([Qty], 0 )"},
    {"Sample", "A", 48, true, "isnull([A], 0 )"},
    {"Sample", "A", 52, true, "isnull([A], 0 )"},
    {"Sample", "A", 59, true, "isnull([A], 0 )"},
    {"Sample", "A", 60, true, "isnull([A], 0 )"},
    {"Sample", "A", 62, true, "isnull([A], 0 )"},
    {"Sample", "A", 104, true, "isnull([A], 0 )"},
    {"Sample", "A", 106, true, "isnull([A], 0 )"},
    {"Sample", "A", 108, true, "isnull([A], 0 )"},
    {"Sample", "A", 122, true, "isnull([A], 0 )"},
    {"Sample", "Code", 167, true, "isnull([Code], 0 )"},  // varchar is in the 0 group
    {"Sample", "Raw", 173, true, "isnull([Raw], 0 )"},
    {"Sample", "Title", 231, true, "isnull([Title], '' )"},
    {"Sample", "A", 35, true, "isnull([A], '' )"},
    {"Sample", "A", 99, true, "isnull([A], '' )"},
    {"Sample", "A", 175, true, "isnull([A], '' )"},
    {"Sample", "A", 239, true, "isnull([A], '' )"},
    {"Sample", "Key", 36, true, "isnull([Key], '00000000-0000-0000-0000-000000000000' )"},
    {"Sample", "Big", 127, true, "[Big]"},
    {"Sample", "Created", 61, true, "[Created]"},
    {"Sample", "A", 58, true, "[A]"},
    {"Sample", "Pic", 34, true, "[Pic]"},
    {"Sample", "A", 189, true, "[A]"},
    {"Sample", "A", 165, true, "[A]"},
    {"Sample", "A", 0, true, "[A]"},
    // The company's tax identifiers, whatever their type, and only with the exact spelling.
    {"PubCompanies", "Tax_PrivateKey", 167, true, "isnull([Tax_PrivateKey], '' )"},
    {"PubCompanies", "Tax_UniqueCode", 56, true, "isnull([Tax_UniqueCode], '' )"},
    {"PubCompanies", "Tax_UniqueCode", 61, true, "isnull([Tax_UniqueCode], '' )"},
    {"pubcompanies", "Tax_PrivateKey", 167, true, "isnull([Tax_PrivateKey], 0 )"},
    {"PubCompanies", "TAX_PRIVATEKEY", 167, true, "isnull([TAX_PRIVATEKEY], 0 )"},
    {"PubCompanies", "Tax_PrivateKey", 167, false, "0 as [Tax_PrivateKey]"},
    // Missing columns: the filler of the type group.
    {"Sample", "Price", 60, false, "0 as [Price]"},
    {"Sample", "A", 48, false, "0 as [A]"},
    {"Sample", "A", 127, false, "0 as [A]"},
    {"Sample", "A", 167, false, "0 as [A]"},
    {"Sample", "A", 173, false, "0 as [A]"},
    {"Sample", "A", 104, false, "0 as [A]"},
    {"Sample", "Name", 231, false, "'' as [Name]"},
    {"Sample", "A", 35, false, "'' as [A]"},
    {"Sample", "A", 99, false, "'' as [A]"},
    {"Sample", "A", 175, false, "'' as [A]"},
    {"Sample", "A", 239, false, "'' as [A]"},
    {"Sample", "When", 61, false, "1 as [When]"},
    {"Sample", "A", 58, false, "1 as [A]"},
    {"Sample", "A", 189, false, "1 as [A]"},
    {"Sample", "Key", 36, false, "Null as [Key]"},
    {"Sample", "Pic", 34, false, "Null as [Pic]"},
    // Types without a neutral value of their own get NULL.
    {"Sample", "Data", 165, false, "Null as [Data]"},
    {"Sample", "A", 40, false, "Null as [A]"},
    {"Sample", "A", 42, false, "Null as [A]"},
    {"Sample", "A", 241, false, "Null as [A]"},
    // Names are used as they are, Persian ones and brackets included.
    {"Sample", "نام", 231, true, "isnull([نام], '' )"},
    {"Sample", "a]b", 56, false, "0 as [a]b]"},
};

TEST(ColumnExpression, ItemForEveryTypeGroup)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.column + " type " + std::to_string(c.typeCode) +
                     (c.present ? " present" : " missing"));
        EXPECT_EQ(migration::ColumnExpression(c.table, c.column, c.typeCode, c.present), c.expected);
    }
}

}  // namespace
