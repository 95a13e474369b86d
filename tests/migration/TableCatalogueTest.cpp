#include "migration/TableCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

TEST(TableCatalogue, EntriesInOrderEndingWithAnEmptyOne)
{
    ASSERT_EQ(migration::TableCatalogueCount(), 390u);
    EXPECT_EQ(migration::TableCatalogueEntry(0), "PubCompanies");
    EXPECT_EQ(migration::TableCatalogueEntry(1), "FiscalYearList");
    EXPECT_EQ(migration::TableCatalogueEntry(21), "branch");
    EXPECT_EQ(migration::TableCatalogueEntry(283), "ESt_License");
    EXPECT_EQ(migration::TableCatalogueEntry(388), "Sla_HavalehDetail");
    EXPECT_EQ(migration::TableCatalogueEntry(389), "");
    EXPECT_THROW(migration::TableCatalogueEntry(390), std::out_of_range);
}

TEST(TableCatalogue, NamesAreBareAndUniqueIgnoringCase)
{
    std::set<std::string> seen;
    for (std::size_t i = 0; i + 1 < migration::TableCatalogueCount(); ++i) {
        const std::string name(migration::TableCatalogueEntry(i));
        SCOPED_TRACE(name);
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(std::all_of(name.begin(), name.end(),
                                [](unsigned char c) { return std::isalnum(c) || c == '_'; }));
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(seen.insert(lower).second) << "repeated: " << name;
    }
    EXPECT_EQ(seen.size(), 389u);
}

}  // namespace
