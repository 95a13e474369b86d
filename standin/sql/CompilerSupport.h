// Small pieces the compiler's files share.
#pragma once

#include <string>

#include "ColumnTypes.h"
#include "SqlError.h"

namespace standin::sql::support {

// String comparisons follow the default collation (case-insensitive, trailing blanks ignored).
inline constexpr const char* kCollate = " COLLATE TSQL_CI";

inline TypeInfo typeOf(SqlType t) { return storage::defaultTypeInfo(t); }

inline TypeInfo stringType(bool unicode, int length) {
    TypeInfo t = typeOf(unicode ? SqlType::NVarChar : SqlType::VarChar);
    t.length = length;
    return t;
}

inline SqlError unknownFunction(const std::string& name) {
    return SqlError::make(195, 10, 15, "'" + name + "' is not a recognized built-in function name.",
                          ErrorEffect::Scope);
}

inline SqlError wrongArguments(const std::string& name, size_t count) {
    return SqlError::make(174, 1, 15,
                          "The " + name + " function requires " + std::to_string(count) + " argument(s).",
                          ErrorEffect::Scope);
}

}  // namespace standin::sql::support
