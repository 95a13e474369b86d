#pragma once

#include <string_view>

namespace db {

// The kind of a field, a result column or a parameter. The names are the words the
// layer's messages use.
enum class TFieldType {
    Unknown,
    String,
    FixedChar,
    WideString,
    Guid,
    SmallInt,
    Integer,
    Word,
    AutoInc,
    LargeInt,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Bytes,
    VarBytes,
    Blob,
    Memo,
    WideMemo,
    Graphic,
    FmtMemo,
    Reference,
    Variant,
};

std::string_view FieldTypeName(TFieldType kind);

// Whether a declared field of kind `declared` may be bound to a column of kind `actual`.
bool FieldKindAccepts(TFieldType declared, TFieldType actual);

// Kinds whose declared size must equal the column's size.
bool FieldKindChecksSize(TFieldType kind);

// Kinds whose parameter `Size` follows the length of the assigned value.
bool IsTextOrBinaryKind(TFieldType kind);

// The kind of a result column from its ODBC description. `typeName` is the server's type name
// (money and smallmoney are reported as decimals), `autoIncrement` the identity flag.
TFieldType ColumnKindFromOdbc(int sqlType, unsigned long long columnSize, std::string_view typeName,
                              bool autoIncrement);

}  // namespace db
