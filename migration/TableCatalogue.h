// The fixed, ordered list of tables a migration run copies: 389 table names
// followed by one empty entry.
#pragma once

#include <cstddef>
#include <string_view>

namespace migration {

inline constexpr std::size_t kTableCatalogueCount = 390;

std::size_t TableCatalogueCount();

// Entry by index, from 0 to TableCatalogueCount() - 1.
std::string_view TableCatalogueEntry(std::size_t index);

}  // namespace migration
