#include "db/Fields.h"

#include <charconv>
#include <cstdio>

#include "db/ADOQuery.h"
#include "db/Errors.h"

namespace db {

TField::TField(TFieldType kind, std::string fieldName, int size)
    : kind_(kind), fieldName_(std::move(fieldName)), size_(size)
{
}

const TCellValue* TField::Cell() const
{
    if (dataSet_ == nullptr || column_ < 0)
        return nullptr;
    return dataSet_->CurrentCell(column_);
}

bool TField::IsNull() const
{
    const TCellValue* cell = Cell();
    return cell == nullptr || std::holds_alternative<std::monostate>(*cell);
}

bool TField::BoolValue() const
{
    const TCellValue* cell = Cell();
    if (cell == nullptr)
        return false;
    if (const auto* number = std::get_if<std::int64_t>(cell))
        return *number != 0;
    if (const auto* real = std::get_if<double>(cell))
        return *real != 0;
    if (const auto* text = std::get_if<std::string>(cell))
        return !text->empty() && (text->front() == 'T' || text->front() == 't' || text->front() == 'Y' ||
                                  text->front() == 'y' || *text == "1");
    return false;
}

std::int32_t TField::IntValue() const
{
    const TCellValue* cell = Cell();
    if (cell == nullptr)
        return 0;
    if (const auto* number = std::get_if<std::int64_t>(cell))
        return static_cast<std::int32_t>(*number);
    if (const auto* real = std::get_if<double>(cell))
        return static_cast<std::int32_t>(*real);
    if (const auto* text = std::get_if<std::string>(cell)) {
        std::int32_t value = 0;
        const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
        if (result.ec != std::errc() || result.ptr != text->data() + text->size())
            throw EDatabaseError("'" + *text + "' is not a valid integer value");
        return value;
    }
    return 0;
}

std::string TField::TextValue() const
{
    const TCellValue* cell = Cell();
    if (cell == nullptr)
        return {};
    if (const auto* number = std::get_if<std::int64_t>(cell))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(cell)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", *real);
        return buffer;
    }
    if (const auto* text = std::get_if<std::string>(cell))
        return *text;
    return {};
}

std::unique_ptr<TField> CreateFieldForKind(TFieldType kind, std::string fieldName, int size)
{
    switch (kind) {
    case TFieldType::String: return std::make_unique<TStringField>(std::move(fieldName), size);
    case TFieldType::FixedChar: return std::make_unique<TStringField>(std::move(fieldName), size, true);
    case TFieldType::WideString: return std::make_unique<TWideStringField>(std::move(fieldName), size);
    case TFieldType::Guid: return std::make_unique<TGuidField>(std::move(fieldName), size);
    case TFieldType::SmallInt: return std::make_unique<TSmallintField>(std::move(fieldName));
    case TFieldType::Integer: return std::make_unique<TIntegerField>(std::move(fieldName));
    case TFieldType::Word: return std::make_unique<TWordField>(std::move(fieldName));
    case TFieldType::AutoInc: return std::make_unique<TAutoIncField>(std::move(fieldName));
    case TFieldType::LargeInt: return std::make_unique<TLargeintField>(std::move(fieldName));
    case TFieldType::Boolean: return std::make_unique<TBooleanField>(std::move(fieldName));
    case TFieldType::Float: return std::make_unique<TFloatField>(std::move(fieldName));
    case TFieldType::Currency: return std::make_unique<TCurrencyField>(std::move(fieldName));
    case TFieldType::BCD: return std::make_unique<TBCDField>(std::move(fieldName), size);
    case TFieldType::Date: return std::make_unique<TDateField>(std::move(fieldName));
    case TFieldType::Time: return std::make_unique<TTimeField>(std::move(fieldName));
    case TFieldType::DateTime: return std::make_unique<TDateTimeField>(std::move(fieldName));
    case TFieldType::Bytes: return std::make_unique<TBytesField>(std::move(fieldName), size);
    case TFieldType::VarBytes: return std::make_unique<TVarBytesField>(std::move(fieldName), size);
    case TFieldType::Blob: return std::make_unique<TBlobField>(std::move(fieldName), size);
    case TFieldType::Memo: return std::make_unique<TMemoField>(std::move(fieldName), size);
    case TFieldType::WideMemo: return std::make_unique<TWideMemoField>(std::move(fieldName), size);
    case TFieldType::Graphic: return std::make_unique<TBlobField>(std::move(fieldName), size);
    case TFieldType::FmtMemo: return std::make_unique<TMemoField>(std::move(fieldName), size);
    case TFieldType::Reference: return std::make_unique<TReferenceField>(std::move(fieldName), size);
    case TFieldType::Variant: return std::make_unique<TVariantField>(std::move(fieldName));
    case TFieldType::Unknown: break;
    }
    // A column type the layer does not know is read as text.
    return std::make_unique<TStringField>(std::move(fieldName), size);
}

}  // namespace db
