#include "db/FieldKinds.h"

#include "db/OdbcHeaders.h"

namespace db {

namespace {

// SQL Server's own ODBC type codes, which no standard header defines.
constexpr int SqlSsVariant = -150;
constexpr int SqlSsXml = -152;
constexpr int SqlSsTime2 = -154;
constexpr int SqlSsTimestampOffset = -155;

// Longest non-(MAX) lengths; a longer or zero length is how drivers report the (MAX) types.
constexpr unsigned long long MaxVarLength = 8000;
constexpr unsigned long long MaxWideVarLength = 4000;

enum class KindGroup { Text, Integer, Boolean, Real, BCD, DateTime, Bytes, VarBytes, LargeObject, LargeInt, WideString, Other };

KindGroup GroupOf(TFieldType kind)
{
    switch (kind) {
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::Guid:
        return KindGroup::Text;
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::Word:
    case TFieldType::AutoInc:
        return KindGroup::Integer;
    case TFieldType::Boolean:
        return KindGroup::Boolean;
    case TFieldType::Float:
    case TFieldType::Currency:
        return KindGroup::Real;
    case TFieldType::BCD:
        return KindGroup::BCD;
    case TFieldType::Date:
    case TFieldType::Time:
    case TFieldType::DateTime:
        return KindGroup::DateTime;
    case TFieldType::Bytes:
        return KindGroup::Bytes;
    case TFieldType::VarBytes:
        return KindGroup::VarBytes;
    case TFieldType::Blob:
    case TFieldType::Memo:
    case TFieldType::WideMemo:
    case TFieldType::Graphic:
    case TFieldType::FmtMemo:
        return KindGroup::LargeObject;
    case TFieldType::LargeInt:
        return KindGroup::LargeInt;
    case TFieldType::WideString:
        return KindGroup::WideString;
    default:
        return KindGroup::Other;
    }
}

bool IsNumericReal(TFieldType kind)
{
    return kind == TFieldType::Float || kind == TFieldType::Currency || kind == TFieldType::BCD;
}

bool IsCharacterString(TFieldType kind)
{
    return kind == TFieldType::String || kind == TFieldType::WideString;
}

}  // namespace

std::string_view FieldTypeName(TFieldType kind)
{
    switch (kind) {
    case TFieldType::Unknown: return "Unknown";
    case TFieldType::String: return "String";
    case TFieldType::FixedChar: return "FixedChar";
    case TFieldType::WideString: return "WideString";
    case TFieldType::Guid: return "Guid";
    case TFieldType::SmallInt: return "SmallInt";
    case TFieldType::Integer: return "Integer";
    case TFieldType::Word: return "Word";
    case TFieldType::AutoInc: return "AutoInc";
    case TFieldType::LargeInt: return "LargeInt";
    case TFieldType::Boolean: return "Boolean";
    case TFieldType::Float: return "Float";
    case TFieldType::Currency: return "Currency";
    case TFieldType::BCD: return "BCD";
    case TFieldType::Date: return "Date";
    case TFieldType::Time: return "Time";
    case TFieldType::DateTime: return "DateTime";
    case TFieldType::Bytes: return "Bytes";
    case TFieldType::VarBytes: return "VarBytes";
    case TFieldType::Blob: return "Blob";
    case TFieldType::Memo: return "Memo";
    case TFieldType::WideMemo: return "WideMemo";
    case TFieldType::Graphic: return "Graphic";
    case TFieldType::FmtMemo: return "FmtMemo";
    case TFieldType::Reference: return "Reference";
    case TFieldType::Variant: return "Variant";
    }
    return "Unknown";
}

bool FieldKindAccepts(TFieldType declared, TFieldType actual)
{
    if (declared == actual)
        return true;
    if (IsCharacterString(declared) && IsCharacterString(actual))
        return true;
    if (IsNumericReal(declared) && IsNumericReal(actual))
        return true;
    const KindGroup group = GroupOf(declared);
    return group != KindGroup::Other && group == GroupOf(actual);
}

bool FieldKindChecksSize(TFieldType kind)
{
    return kind == TFieldType::Bytes || kind == TFieldType::VarBytes || kind == TFieldType::Reference;
}

bool IsTextOrBinaryKind(TFieldType kind)
{
    switch (kind) {
    case TFieldType::Unknown:
    case TFieldType::String:
    case TFieldType::FixedChar:
    case TFieldType::WideString:
    case TFieldType::Bytes:
    case TFieldType::VarBytes:
    case TFieldType::Memo:
    case TFieldType::WideMemo:
    case TFieldType::Blob:
        return true;
    default:
        return false;
    }
}

TFieldType ColumnKindFromOdbc(int sqlType, unsigned long long columnSize, std::string_view typeName,
                              bool autoIncrement)
{
    switch (sqlType) {
    case SQL_CHAR:
        return TFieldType::FixedChar;
    case SQL_VARCHAR:
        return columnSize == 0 || columnSize > MaxVarLength ? TFieldType::Memo : TFieldType::String;
    case SQL_LONGVARCHAR:
        return TFieldType::Memo;
    case SQL_WCHAR:
        return TFieldType::WideString;
    case SQL_WVARCHAR:
        return columnSize == 0 || columnSize > MaxWideVarLength ? TFieldType::WideMemo : TFieldType::WideString;
    case SQL_WLONGVARCHAR:
    case SqlSsXml:
        return TFieldType::WideMemo;
    case SQL_TINYINT:
        return TFieldType::Word;
    case SQL_SMALLINT:
        return TFieldType::SmallInt;
    case SQL_INTEGER:
        return autoIncrement ? TFieldType::AutoInc : TFieldType::Integer;
    case SQL_BIGINT:
        return TFieldType::LargeInt;
    case SQL_BIT:
        return TFieldType::Boolean;
    case SQL_BINARY:
        return TFieldType::Bytes;
    case SQL_VARBINARY:
        return columnSize == 0 || columnSize > MaxVarLength ? TFieldType::Blob : TFieldType::VarBytes;
    case SQL_LONGVARBINARY:
        return TFieldType::Blob;
    case SQL_GUID:
        return TFieldType::Guid;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return TFieldType::Float;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return typeName == "money" || typeName == "smallmoney" ? TFieldType::Currency : TFieldType::BCD;
    case SQL_TYPE_DATE:
        return TFieldType::Date;
    case SQL_TYPE_TIME:
    case SqlSsTime2:
        return TFieldType::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME:
        return TFieldType::DateTime;
    case SqlSsTimestampOffset:
        return TFieldType::String;
    case SqlSsVariant:
        return TFieldType::Variant;
    default:
        return TFieldType::Unknown;
    }
}

}  // namespace db
