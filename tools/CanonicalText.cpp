#include "CanonicalText.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace fixtures {

std::string IntegerText(int64_t value) { return std::to_string(value); }

std::string FloatText(double value)
{
    if (value == 0)
        return "0";  // also for -0
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string DecimalText(int64_t unscaled, int scale)
{
    const bool negative = unscaled < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale))
            digits.insert(0, static_cast<std::size_t>(scale) + 1 - digits.size(), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(scale), ".");
    }
    return (negative && magnitude != 0 ? "-" : "") + digits;
}

std::string FixedPointText(const std::string& text, int scale)
{
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    const auto point = digits.find('.');
    std::string whole = point == std::string::npos ? digits : digits.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.empty() ? 0 : whole.size() - 1));
    if (whole.empty())
        whole = "0";
    fraction.resize(static_cast<std::size_t>(scale), '0');
    const bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
    return (negative && !zero ? "-" : "") + whole + (scale > 0 ? "." + fraction : "");
}

std::string DateTimeText(const DateTimeValue& v)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", v.year, v.month, v.day, v.hour, v.minute,
                  v.second, v.millisecond);
    return buffer;
}

std::string HexText(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

std::string GuidText(const GuidValue& guid)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kDigits[guid.bytes[i] >> 4];
        text += kDigits[guid.bytes[i] & 15];
    }
    return text;
}

int CharacterCount(const std::string& utf8)
{
    int count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string PaddedText(const std::string& text, int length)
{
    const int count = CharacterCount(text);
    return count >= length ? text : text + std::string(static_cast<std::size_t>(length - count), ' ');
}

Cell CanonicalText(const ColumnDef& column, const Value& value)
{
    if (IsNull(value))
        return std::nullopt;
    const auto mismatch = [&]() -> Cell {
        throw std::logic_error("value of another type in column " + column.name);
    };
    switch (column.type) {
    case ColumnType::TinyInt:
    case ColumnType::SmallInt:
    case ColumnType::Int:
    case ColumnType::BigInt:
        if (const auto* v = std::get_if<int64_t>(&value))
            return IntegerText(*v);
        return mismatch();
    case ColumnType::Bit:
        if (const auto* v = std::get_if<int64_t>(&value))
            return *v != 0 ? "1" : "0";
        return mismatch();
    case ColumnType::Real:
        if (const auto* v = std::get_if<double>(&value))
            return FloatText(static_cast<double>(static_cast<float>(*v)));
        return mismatch();
    case ColumnType::Float:
        if (const auto* v = std::get_if<double>(&value))
            return FloatText(*v);
        return mismatch();
    case ColumnType::Money:
    case ColumnType::SmallMoney:
    case ColumnType::Decimal:
    case ColumnType::Numeric:
        if (const auto* v = std::get_if<DecimalValue>(&value)) {
            const int scale = (column.type == ColumnType::Money || column.type == ColumnType::SmallMoney) ? 4 : column.scale;
            if (v->scale != scale)
                return mismatch();
            return DecimalText(v->unscaled, scale);
        }
        return mismatch();
    case ColumnType::DateTime:
    case ColumnType::SmallDateTime:
        if (const auto* v = std::get_if<DateTimeValue>(&value))
            return DateTimeText(*v);
        return mismatch();
    case ColumnType::Char:
    case ColumnType::NChar:
        if (const auto* v = std::get_if<std::string>(&value))
            return PaddedText(*v, column.length);
        return mismatch();
    case ColumnType::VarChar:
    case ColumnType::NVarChar:
    case ColumnType::Text:
    case ColumnType::NText:
        if (const auto* v = std::get_if<std::string>(&value))
            return *v;
        return mismatch();
    case ColumnType::Binary:
        if (const auto* v = std::get_if<BytesValue>(&value)) {
            std::vector<uint8_t> bytes = v->bytes;
            bytes.resize(static_cast<std::size_t>(column.length), 0);
            return HexText(bytes);
        }
        return mismatch();
    case ColumnType::Image:
    case ColumnType::Timestamp:
        if (const auto* v = std::get_if<BytesValue>(&value))
            return HexText(v->bytes);
        return mismatch();
    case ColumnType::UniqueIdentifier:
        if (const auto* v = std::get_if<GuidValue>(&value))
            return GuidText(*v);
        return mismatch();
    }
    return mismatch();
}

}  // namespace fixtures
