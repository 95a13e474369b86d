// Which column a server error in a table copy concerns. Some texts name it
// ("column 'X'"); a conversion failure names only the types, so the columns
// whose target type is the one named and whose source type differs are the
// ones that can have failed.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct ColumnType {
    std::string name;
    int xtype = 0;
};

std::vector<std::string> ErrorColumns(const std::string& serverText, const std::vector<ColumnType>& sourceColumns,
                                      const std::vector<ColumnType>& targetColumns);

}  // namespace cli
