#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/FieldKinds.h"

namespace db {

enum class TParameterDirection { Input, Output, InputOutput, ReturnValue };

// A named parameter of a statement object, bound by its position in the list.
class TParameter {
public:
    TParameter() = default;
    explicit TParameter(std::string name) : Name(std::move(name)) {}
    // As stored in the window's form data.
    TParameter(std::string name, TFieldType dataType, std::int32_t size, std::optional<std::string> value)
        : Name(std::move(name)), DataType(dataType), Size(size), value_(std::move(value)) {}

    // The stored value: null, or 8-bit (UTF-8) text.
    const std::optional<std::string>& Value() const { return value_; }
    bool IsNull() const { return !value_.has_value(); }

    // Assigns a text value; the data type and `Size` follow the assignment rules.
    void SetValue(std::string_view text);
    // Assigns null.
    void SetNull();

    std::string Name;
    TFieldType DataType = TFieldType::Unknown;
    TParameterDirection Direction = TParameterDirection::Input;
    // Declared length in characters for text kinds; 0 and -1 stand for "not yet known".
    std::int32_t Size = 0;
    int Precision = 0;
    int NumericScale = 0;
    unsigned Attributes = 0;

private:
    void GrowSize(std::int32_t newLength);

    std::optional<std::string> value_;
};

// The parameters of one statement object, in the order of their markers.
class TParameters {
public:
    explicit TParameters(std::string ownerName = {}) : ownerName_(std::move(ownerName)) {}

    // The first parameter whose name equals `name` (A-Z compared without regard to case);
    // EDatabaseError "<owner>: Parameter '<name>' not found" when there is none.
    TParameter& ParameterByName(std::string_view name);
    TParameter* FindParameter(std::string_view name);

    std::size_t Count() const { return items_.size(); }
    TParameter& operator[](std::size_t index) { return items_[index]; }
    const TParameter& operator[](std::size_t index) const { return items_[index]; }
    std::vector<TParameter>::iterator begin() { return items_.begin(); }
    std::vector<TParameter>::iterator end() { return items_.end(); }
    std::vector<TParameter>::const_iterator begin() const { return items_.begin(); }
    std::vector<TParameter>::const_iterator end() const { return items_.end(); }

    void Assign(std::vector<TParameter> items) { items_ = std::move(items); }
    void Clear() { items_.clear(); }
    const std::vector<TParameter>& Items() const { return items_; }

private:
    std::string ownerName_;
    std::vector<TParameter> items_;
};

// What the scanner returns: the text with each marker replaced by a question mark and,
// when asked for, one fresh parameter per marker in text order.
struct TParameterScan {
    std::string TextToSend;
    std::vector<TParameter> Parameters;
};

// Finds the colon markers of a statement text. Never fails.
TParameterScan ScanParameters(std::string_view text, bool buildList);

}  // namespace db
