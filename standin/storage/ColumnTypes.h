// SQL Server's type codes and the catalogue values (syscolumns) of each type,
// and how each type's values are kept in SQLite.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Engine.h"

namespace standin::storage {

// How values of a type are held in a SQLite cell.
//   Integer: int family and bit as they are; money and smallmoney as value * 10000;
//            decimal/numeric as value * 10^scale; datetime and smalldatetime as
//            days * 25920000 + 1/300 s ticks; date as days; time as 100 ns ticks;
//            datetime2 as days * 864000000000 + 100 ns ticks (days since 1900-01-01).
//   Real:    real and float.  Text: character types (UTF-8) and uniqueidentifier
//            (canonical upper-case form).  Blob: binary types.
enum class Storage { Integer, Real, Text, Blob };

inline constexpr int64_t kTicksPerDay = 25920000;        // 300 per second
inline constexpr int64_t kNanos100PerDay = 864000000000;  // 100 ns units

Storage storageOf(SqlType type);
int xtypeOf(SqlType type);
std::optional<SqlType> typeOfXtype(int xtype);
// SQL Server's name of the type: "int", "nvarchar", ...
const char* typeName(SqlType type);
std::optional<SqlType> typeOfName(std::string_view name);  // any letter case

bool isCharacter(SqlType type);  // char, varchar, nchar, nvarchar, text, ntext
bool isUnicode(SqlType type);    // nchar, nvarchar, ntext
bool isBinary(SqlType type);     // binary, varbinary, image
bool isIntegerFamily(SqlType type);  // tinyint, smallint, int, bigint, bit
bool isExactNumeric(SqlType type);   // int family, money, decimal
bool isNumeric(SqlType type);
bool isDateTime(SqlType type);
bool isFixedLength(SqlType type);    // char, nchar, binary
// Default length, precision and scale of a type written without arguments.
TypeInfo defaultTypeInfo(SqlType type);

// The values one column shows in syscolumns.
struct CatalogueValues {
    int xtype = 0;
    int xusertype = 0;
    int length = 0;   // bytes; -1 for (max)
    int xprec = 0;
    int xscale = 0;
    int prec = 0;
    std::optional<int> scale;
    int legacyType = 0;
    int legacyUserType = 0;
    bool character = false;
};
CatalogueValues catalogueValues(const TypeInfo& type, bool nullable);
// Inverse of catalogueValues for the columns read back from syscolumns.
TypeInfo typeFromCatalogue(int xtype, int length, int xprec, int xscale);

// Arabic_CI_AS as syscolumns shows it.
inline constexpr const char* kDefaultCollation = "Arabic_CI_AS";
// LCID 0x0401 with ignore-case, ignore-width and ignore-kana set, version 0,
// sort id 0 (a Windows collation), in the TDS byte order.
inline constexpr unsigned char kDefaultTdsCollation[5] = {0x01, 0x04, 0xD0, 0x00, 0x00};
inline constexpr int kDefaultCollationId = 0x00D00401;

// The SQL text of a type: "nvarchar(100)", "decimal(18,2)", "int".
std::string typeText(const TypeInfo& type);

}  // namespace standin::storage
