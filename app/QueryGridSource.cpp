#include "app/QueryGridSource.h"

#include "db/ADOQuery.h"
#include "db/Fields.h"

namespace app {

std::string FieldDisplayText(const db::TField& field)
{
    switch (field.DataType()) {
    case db::TFieldType::Bytes:
    case db::TFieldType::VarBytes:
    case db::TFieldType::Blob: {
        if (field.IsNull())
            return {};
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const std::string bytes = field.TextValue();
        std::string text = "0x";
        text.reserve(2 + 2 * bytes.size());
        for (const unsigned char byte : bytes) {
            text += kDigits[byte >> 4];
            text += kDigits[byte & 0x0F];
        }
        return text;
    }
    default:
        return field.TextValue();
    }
}

void QueryGridSource::Reread()
{
    open_ = query_.Active();
    fieldNames_.clear();
    rows_.clear();
    if (!open_)
        return;
    for (std::size_t field = 0; field < query_.FieldCount(); ++field)
        fieldNames_.push_back(query_.Field(field).FieldName());
    if (query_.IsRowSetEmpty())
        return;

    // The statement object reads one current row at a time, so the copy walks
    // them all. It leaves the row set at its end if it was there, otherwise on
    // its first row, as the run finds it after opening.
    const bool wasAtEnd = query_.AtEnd();
    query_.MoveToFirst();
    while (!query_.AtEnd()) {
        std::vector<std::string>& row = rows_.emplace_back();
        row.reserve(fieldNames_.size());
        for (std::size_t field = 0; field < query_.FieldCount(); ++field)
            row.push_back(FieldDisplayText(query_.Field(field)));
        query_.MoveToNext();
    }
    if (!wasAtEnd)
        query_.MoveToFirst();
}

}  // namespace app
