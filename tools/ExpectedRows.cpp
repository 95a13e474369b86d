#include "ExpectedRows.h"

#include <algorithm>
#include <stdexcept>

namespace fixtures {

namespace {

using T = ColumnType;

ColumnDef TypeOnly(ColumnType type, int length = 0)
{
    ColumnDef column;
    column.type = type;
    column.length = length;
    return column;
}

// The types of the copy's literals: 0 and 1 are int, '' is varchar(1)... as
// SQL Server types a constant.
const ColumnDef kIntLiteral = TypeOnly(T::Int);
const ColumnDef kEmptyTextLiteral = TypeOnly(T::VarChar, 1);

bool IsInteger(ColumnType t) { return t == T::TinyInt || t == T::SmallInt || t == T::Int || t == T::BigInt; }
bool IsFixedPoint(ColumnType t) { return t == T::Money || t == T::SmallMoney || t == T::Decimal || t == T::Numeric; }
bool IsCharacter(ColumnType t)
{
    return t == T::Char || t == T::VarChar || t == T::NChar || t == T::NVarChar || t == T::Text || t == T::NText;
}
bool IsUnicode(ColumnType t) { return t == T::NChar || t == T::NVarChar || t == T::NText; }
bool HasCharacterLimit(ColumnType t) { return t == T::Char || t == T::VarChar || t == T::NChar || t == T::NVarChar; }
int ScaleOf(const ColumnDef& c) { return (c.type == T::Money || c.type == T::SmallMoney) ? 4 : c.scale; }

int64_t PowerOfTen(int exponent)
{
    int64_t value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

[[noreturn]] void Unsupported(const ColumnDef& from, const ColumnDef& to)
{
    throw std::logic_error("the fixture has no conversion from " + TypeSql(from.type, from.length, from.precision, from.scale) +
                           " to " + TypeSql(to.type, to.length, to.precision, to.scale) + " (column " + to.name + ")");
}

void CheckRange(int64_t v, const ColumnDef& to)
{
    const auto [low, high] = to.type == T::TinyInt    ? std::pair<int64_t, int64_t>{0, 255}
                             : to.type == T::SmallInt ? std::pair<int64_t, int64_t>{-32768, 32767}
                             : to.type == T::Int      ? std::pair<int64_t, int64_t>{INT32_MIN, INT32_MAX}
                                                      : std::pair<int64_t, int64_t>{INT64_MIN, INT64_MAX};
    if (v < low || v > high)
        throw std::logic_error("arithmetic overflow for column " + to.name);
}

// A day number from 1900-01-01 as a date (proleptic Gregorian).
DateTimeValue DayNumberToDate(int64_t days)
{
    // Days since 1970-01-01 -> civil date (H. Hinnant's algorithm).
    int64_t z = days - 25567 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    DateTimeValue value;
    value.year = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    value.month = static_cast<int>(m);
    value.day = static_cast<int>(d);
    return value;
}

// A value of type `from` stored into (or implicitly converted to) type `to`,
// as SQL Server converts it; only the conversions the fixture can meet.
Value Convert(const ColumnDef& from, const Value& value, const ColumnDef& to)
{
    if (IsNull(value))
        return value;
    if (const auto* v = std::get_if<int64_t>(&value)) {
        if (IsInteger(to.type)) {
            CheckRange(*v, to);
            return *v;
        }
        if (to.type == T::Bit)
            return static_cast<int64_t>(*v != 0 ? 1 : 0);
        if (IsFixedPoint(to.type))
            return DecimalValue{*v * PowerOfTen(ScaleOf(to)), ScaleOf(to)};
        if (to.type == T::Real || to.type == T::Float)
            return static_cast<double>(*v);
        if (IsCharacter(to.type))
            return std::to_string(*v);
        if (to.type == T::Binary && *v == 0)
            return BytesValue{std::vector<uint8_t>(static_cast<std::size_t>(to.length), 0)};
        if ((to.type == T::DateTime || to.type == T::SmallDateTime) && IsInteger(from.type))
            return DayNumberToDate(*v);
        Unsupported(from, to);
    }
    if (const auto* v = std::get_if<double>(&value)) {
        if (to.type == T::Float)
            return *v;
        if (to.type == T::Real)
            return static_cast<double>(static_cast<float>(*v));
        Unsupported(from, to);
    }
    if (const auto* v = std::get_if<DecimalValue>(&value)) {
        if (!IsFixedPoint(to.type) || ScaleOf(to) < v->scale)
            Unsupported(from, to);
        return DecimalValue{v->unscaled * PowerOfTen(ScaleOf(to) - v->scale), ScaleOf(to)};
    }
    if (const auto* v = std::get_if<DateTimeValue>(&value)) {
        if (to.type == T::DateTime || (to.type == T::SmallDateTime && v->second == 0 && v->millisecond == 0))
            return *v;
        Unsupported(from, to);
    }
    if (const auto* v = std::get_if<std::string>(&value)) {
        if (!IsCharacter(to.type))
            Unsupported(from, to);
        // A fixed-length value carries its blanks into any other type.
        std::string text = (from.type == T::Char || from.type == T::NChar) ? PaddedText(*v, from.length) : *v;
        if (!IsUnicode(to.type) && std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; }))
            Unsupported(from, to);
        if (HasCharacterLimit(to.type) && CharacterCount(text) > to.length) {
            // Trailing blanks beyond the length are dropped without an error.
            while (CharacterCount(text) > to.length && !text.empty() && text.back() == ' ')
                text.pop_back();
            if (CharacterCount(text) > to.length)
                throw std::logic_error("string or binary data would be truncated in column " + to.name);
        }
        return text;
    }
    if (const auto* v = std::get_if<BytesValue>(&value)) {
        if (to.type == T::Image)
            return *v;
        if (to.type == T::Binary && v->bytes.size() <= static_cast<std::size_t>(to.length)) {
            BytesValue padded = *v;
            padded.bytes.resize(static_cast<std::size_t>(to.length), 0);
            return padded;
        }
        Unsupported(from, to);
    }
    if (std::holds_alternative<GuidValue>(value)) {
        if (to.type == T::UniqueIdentifier)
            return value;
        Unsupported(from, to);
    }
    Unsupported(from, to);
}

enum class NullReplacement { None, Zero, EmptyText, ZeroGuid };

// The replacement that the copy wraps a present column in, by the target's type.
NullReplacement ReplacementFor(const std::string& table, const ColumnDef& target)
{
    if (table == "PubCompanies" && (target.name == "Tax_UniqueCode" || target.name == "Tax_PrivateKey"))
        return NullReplacement::EmptyText;
    switch (target.type) {
    case T::TinyInt: case T::SmallInt: case T::Int: case T::Real: case T::Money: case T::Float: case T::Bit:
    case T::Decimal: case T::Numeric: case T::SmallMoney: case T::VarChar: case T::Binary:
        return NullReplacement::Zero;
    case T::Text: case T::NText: case T::Char: case T::NVarChar: case T::NChar:
        return NullReplacement::EmptyText;
    case T::UniqueIdentifier:
        return NullReplacement::ZeroGuid;
    default:
        return NullReplacement::None;
    }
}

// The value a missing column receives, as the literal the copy selects.
Value FillerFor(const ColumnDef& target)
{
    switch (target.type) {
    case T::TinyInt: case T::SmallInt: case T::Int: case T::Real: case T::Money: case T::Float: case T::Bit:
    case T::Decimal: case T::Numeric: case T::SmallMoney: case T::BigInt: case T::VarChar: case T::Binary:
        return Convert(kIntLiteral, int64_t{0}, target);
    case T::Text: case T::NText: case T::Char: case T::NVarChar: case T::NChar:
        return Convert(kEmptyTextLiteral, std::string(), target);
    case T::SmallDateTime: case T::DateTime: case T::Timestamp:
        return Convert(kIntLiteral, int64_t{1}, target);
    default:
        return NullValue{};
    }
}

Value PresentValue(const std::string& table, const ColumnDef& source, const Value& value, const ColumnDef& target)
{
    Value selected = value;
    if (IsNull(value)) {
        // ISNULL's result has the type of its first argument: the source column.
        switch (ReplacementFor(table, target)) {
        case NullReplacement::None: break;
        case NullReplacement::Zero: selected = Convert(kIntLiteral, int64_t{0}, source); break;
        case NullReplacement::EmptyText: selected = Convert(kEmptyTextLiteral, std::string(), source); break;
        case NullReplacement::ZeroGuid:
            if (source.type != T::UniqueIdentifier)
                Unsupported(kEmptyTextLiteral, source);
            selected = GuidValue{};
            break;
        }
    }
    return Convert(source, selected, target);
}

Value ComputedValue(const TableDef& target, const Row& targetRow, const ComputedExpression& expression)
{
    const auto valueOf = [&](const std::string& name) -> const Value& {
        for (std::size_t c = 0; c < target.columns.size(); ++c)
            if (SameNameIgnoringCase(target.columns[c].name, name))
                return targetRow[c];
        throw std::logic_error("computed column over unknown column " + name);
    };
    const Value& left = valueOf(expression.left);
    const Value& right = valueOf(expression.right);
    if (IsNull(left) || IsNull(right))
        return NullValue{};
    switch (expression.op) {
    case ComputedExpression::Op::ConcatWithBlank:
        return std::get<std::string>(left) + " " + std::get<std::string>(right);
    case ComputedExpression::Op::Multiply:
        if (const auto* l = std::get_if<int64_t>(&left)) {
            if (const auto* r = std::get_if<DecimalValue>(&right))
                return DecimalValue{*l * r->unscaled, r->scale};
            return *l * std::get<int64_t>(right);
        }
        break;
    case ComputedExpression::Op::Subtract:
        if (const auto* l = std::get_if<DecimalValue>(&left)) {
            const auto& r = std::get<DecimalValue>(right);
            if (l->scale == r.scale)
                return DecimalValue{l->unscaled - r.unscaled, l->scale};
        }
        if (const auto* l = std::get_if<int64_t>(&left))
            return *l - std::get<int64_t>(right);
        break;
    }
    throw std::logic_error("the fixture has no rule for this computed column");
}

}  // namespace

void SortRows(std::vector<CanonicalRow>& rows) { std::sort(rows.begin(), rows.end()); }

ExpectedTable ExpectedCopy(const TableDef& target, const TableDef& source, const std::vector<Row>& sourceRows,
                           ColumnNameMatch match)
{
    ExpectedTable expected;
    expected.name = target.name;
    std::vector<int> sourceIndex(target.columns.size(), -1);
    for (std::size_t c = 0; c < target.columns.size(); ++c) {
        const ColumnDef& column = target.columns[c];
        expected.columns.push_back(column.name);
        expected.typeCodes.push_back(TypeCode(column.type));
        expected.compared.push_back(column.type != T::Timestamp);
        const ColumnDef* found = match == ColumnNameMatch::IgnoringCase ? source.FindColumnIgnoringCase(column.name)
                                                                        : source.FindColumnExact(column.name);
        if (found != nullptr)
            sourceIndex[c] = static_cast<int>(found - source.columns.data());
    }

    for (const Row& sourceRow : sourceRows) {
        Row targetRow(target.columns.size());
        for (std::size_t c = 0; c < target.columns.size(); ++c) {
            const ColumnDef& column = target.columns[c];
            if (column.computed || column.type == T::Timestamp)
                continue;
            if (sourceIndex[c] < 0) {
                targetRow[c] = FillerFor(column);
            } else {
                const auto s = static_cast<std::size_t>(sourceIndex[c]);
                targetRow[c] = PresentValue(target.name, source.columns[s], sourceRow[s], column);
            }
            if (IsNull(targetRow[c]) && !column.nullable)
                throw std::logic_error("the copy would put NULL into NOT NULL column " + target.name + "." + column.name);
        }
        CanonicalRow canonical;
        for (std::size_t c = 0; c < target.columns.size(); ++c) {
            const ColumnDef& column = target.columns[c];
            if (column.computed)
                targetRow[c] = ComputedValue(target, targetRow, *column.computed);
            canonical.push_back(column.type == T::Timestamp ? Cell{} : CanonicalText(column, targetRow[c]));
        }
        expected.rows.push_back(std::move(canonical));
    }
    SortRows(expected.rows);
    return expected;
}

namespace {

std::vector<ExpectedTable> TargetTables(const Fixture& fixture, ColumnNameMatch match, bool withEmpty)
{
    std::vector<ExpectedTable> tables;
    for (const TableDef& target : fixture.newSchema) {
        const CustomerTable* source = nullptr;
        for (const CustomerTable& customer : fixture.customer)
            if (SameNameIgnoringCase(customer.def.name, target.name))
                source = &customer;
        if (source != nullptr)
            tables.push_back(ExpectedCopy(target, source->def, CustomerRows(*source), match));
        else if (withEmpty)
            tables.push_back(ExpectedCopy(target, target, {}, match));
    }
    return tables;
}

}  // namespace

std::vector<ExpectedTable> ExpectedTargetTables(const Fixture& fixture, ColumnNameMatch match)
{
    return TargetTables(fixture, match, false);
}

std::vector<ExpectedTable> ExpectedTargetDatabase(const Fixture& fixture, ColumnNameMatch match)
{
    return TargetTables(fixture, match, true);
}

}  // namespace fixtures
