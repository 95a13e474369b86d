#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "db/FieldKinds.h"

namespace db {

class TADOQuery;

// One value of a fetched row: null, an integer (also bits), a floating-point number, or
// bytes (UTF-8 text for the text kinds, raw bytes for the binary kinds).
using TCellValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// A field of a statement object: declared with the window, or created per result column
// when none is declared. It reads the statement object's current row.
class TField {
public:
    TField(TFieldType kind, std::string fieldName, int size = 0);
    virtual ~TField() = default;
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    virtual std::string_view ClassName() const = 0;

    TFieldType DataType() const { return kind_; }
    const std::string& FieldName() const { return fieldName_; }
    int Size() const { return size_; }

    // Null also when the statement object is closed or has no current row.
    bool IsNull() const;
    // A null reads as false.
    bool BoolValue() const;
    // A null reads as 0; the value widened (or cut) to 32 bits.
    std::int32_t IntValue() const;
    // A null reads as the empty text.
    std::string TextValue() const;

private:
    friend class TADOQuery;
    const TCellValue* Cell() const;

    TFieldType kind_;
    std::string fieldName_;
    int size_;
    const TADOQuery* dataSet_ = nullptr;
    int column_ = -1;
};

#define DB_FIELD_CLASS(ClassNameId, Kind)                                                                   \
    class ClassNameId : public TField {                                                                     \
    public:                                                                                                 \
        explicit ClassNameId(std::string fieldName, int size = 0) : TField(Kind, std::move(fieldName), size) \
        {                                                                                                   \
        }                                                                                                   \
        std::string_view ClassName() const override { return #ClassNameId; }                              \
    };

DB_FIELD_CLASS(TWideStringField, TFieldType::WideString)
DB_FIELD_CLASS(TSmallintField, TFieldType::SmallInt)
DB_FIELD_CLASS(TIntegerField, TFieldType::Integer)
DB_FIELD_CLASS(TWordField, TFieldType::Word)
DB_FIELD_CLASS(TAutoIncField, TFieldType::AutoInc)
DB_FIELD_CLASS(TLargeintField, TFieldType::LargeInt)
DB_FIELD_CLASS(TBooleanField, TFieldType::Boolean)
DB_FIELD_CLASS(TFloatField, TFieldType::Float)
DB_FIELD_CLASS(TCurrencyField, TFieldType::Currency)
DB_FIELD_CLASS(TBCDField, TFieldType::BCD)
DB_FIELD_CLASS(TDateField, TFieldType::Date)
DB_FIELD_CLASS(TTimeField, TFieldType::Time)
DB_FIELD_CLASS(TDateTimeField, TFieldType::DateTime)
DB_FIELD_CLASS(TBytesField, TFieldType::Bytes)
DB_FIELD_CLASS(TVarBytesField, TFieldType::VarBytes)
DB_FIELD_CLASS(TBlobField, TFieldType::Blob)
DB_FIELD_CLASS(TMemoField, TFieldType::Memo)
DB_FIELD_CLASS(TWideMemoField, TFieldType::WideMemo)
DB_FIELD_CLASS(TGuidField, TFieldType::Guid)
DB_FIELD_CLASS(TReferenceField, TFieldType::Reference)
DB_FIELD_CLASS(TVariantField, TFieldType::Variant)

#undef DB_FIELD_CLASS

// 8-bit text; a fixed-length one has the FixedChar kind (char columns).
class TStringField : public TField {
public:
    explicit TStringField(std::string fieldName, int size = 0, bool fixedChar = false)
        : TField(fixedChar ? TFieldType::FixedChar : TFieldType::String, std::move(fieldName), size)
    {
    }
    std::string_view ClassName() const override { return "TStringField"; }
};

// The field a result column of `kind` gets when the statement object declares none.
std::unique_ptr<TField> CreateFieldForKind(TFieldType kind, std::string fieldName, int size);

}  // namespace db
