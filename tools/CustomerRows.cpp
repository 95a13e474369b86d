// The rows of the customer database. Every row is made from the table's seed
// and its index alone, so any row can be made again without the others.
#include "Fixture.h"
#include "Random.h"

#include <array>
#include <string>
#include <string_view>

namespace fixtures {

namespace {

using T = ColumnType;

constexpr std::array<std::string_view, 32> kPersianWords = {
    "محمد", "علی", "رضایی", "حسینی", "فاطمه", "زهرا", "کریمی", "تهران", "اصفهان", "شیراز", "مشهد",
    "فروشگاه", "کالا", "انبار", "مرکزی", "فاکتور", "فروش", "خرید", "مشتری", "چک", "بانک", "ملی",
    "صندوق", "تخفیف", "مالیات", "پرداخت", "دریافت", "گروه", "واحد", "عدد", "کیلوگرم", "ژاله"};

constexpr std::array<std::string_view, 16> kLatinWords = {
    "Tehran", "Shop", "Goods", "Stock", "Main", "Invoice", "Cash", "Bank", "Melli", "Store", "Unit", "Box",
    "Kg", "O'Neil", "Branch", "North"};

// The first `limit` characters of a UTF-8 text, without blanks at its end.
std::string Limited(const std::string& text, int limit)
{
    std::size_t bytes = 0;
    int characters = 0;
    while (bytes < text.size() && characters < limit) {
        const auto lead = static_cast<unsigned char>(text[bytes]);
        bytes += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++characters;
    }
    std::string result = text.substr(0, bytes);
    while (!result.empty() && result.back() == ' ')
        result.pop_back();
    return result;
}

template <std::size_t N>
std::string Words(Random& random, const std::array<std::string_view, N>& words, int limit)
{
    std::string text;
    const int count = static_cast<int>(random.Between(1, 4));
    for (int i = 0; i < count; ++i) {
        if (!text.empty())
            text += ' ';
        text += words[random.Below(N)];
    }
    return Limited(text, limit);
}

std::string Digits(Random& random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += static_cast<char>('0' + random.Below(10));
    return text;
}

Value MakeValue(const ColumnDef& column, Random& random)
{
    // Quantities on document lines are small, as in a shop.
    if (SameNameIgnoringCase(column.name, "Qty"))
        return static_cast<int64_t>(random.Between(1, column.type == T::TinyInt ? 255 : 1000));
    switch (column.type) {
    case T::TinyInt: return static_cast<int64_t>(random.Between(0, 255));
    case T::SmallInt: return static_cast<int64_t>(random.Between(-1000, 30000));
    case T::Int: return static_cast<int64_t>(random.Between(-1000, 100000));
    case T::BigInt: return static_cast<int64_t>(random.Between(1, 9'000'000'000'000LL));
    case T::Bit: return static_cast<int64_t>(random.Below(2));
    // Quarters and eighths are exact in binary, so every client prints them alike.
    case T::Real: return static_cast<double>(random.Between(-4000, 40000)) / 4.0;
    case T::Float: return static_cast<double>(random.Between(-1'000'000, 10'000'000)) / 8.0;
    case T::Money: return DecimalValue{random.Between(-100'000, 1'000'000'000) * 100, 4};
    case T::SmallMoney: return DecimalValue{random.Between(-100'000, 20'000'000) * 100, 4};
    case T::Decimal:
    case T::Numeric: {
        int64_t limit = 1;
        for (int digits = 0; digits < std::min(column.precision, 15); ++digits)
            limit *= 10;
        return DecimalValue{random.Between(-(limit - 1) / 10, limit - 1), column.scale};
    }
    case T::DateTime:
        // Milliseconds in tens: exact in datetime's 1/300 s ticks.
        return DateTimeValue{static_cast<int>(random.Between(2012, 2025)), static_cast<int>(random.Between(1, 12)),
                             static_cast<int>(random.Between(1, 28)), static_cast<int>(random.Between(0, 23)),
                             static_cast<int>(random.Between(0, 59)), static_cast<int>(random.Between(0, 59)),
                             static_cast<int>(random.Between(0, 99)) * 10};
    case T::SmallDateTime:
        return DateTimeValue{static_cast<int>(random.Between(2012, 2025)), static_cast<int>(random.Between(1, 12)),
                             static_cast<int>(random.Between(1, 28)), static_cast<int>(random.Between(0, 23)),
                             static_cast<int>(random.Between(0, 59)), 0, 0};
    case T::Char:
        return random.Percent(50) ? Digits(random, column.length) : Words(random, kLatinWords, column.length);
    case T::VarChar:
        if (column.name == "Tax_PrivateKey")
            return Limited("MIIE" + Digits(random, 200) + "==", column.length);
        return random.Percent(30) ? Digits(random, std::min(column.length, 12)) : Words(random, kLatinWords, column.length);
    case T::Text: return Words(random, kLatinWords, 200);
    case T::NChar:
    case T::NVarChar: return Words(random, kPersianWords, column.length);
    case T::NText: return Words(random, kPersianWords, 400);
    case T::Binary:
    case T::Image: {
        BytesValue bytes;
        const int size = column.type == T::Binary ? column.length : static_cast<int>(random.Between(8, 64));
        for (int i = 0; i < size; ++i)
            bytes.bytes.push_back(static_cast<uint8_t>(random.Below(256)));
        return bytes;
    }
    case T::UniqueIdentifier: {
        GuidValue guid;
        for (auto& byte : guid.bytes)
            byte = static_cast<uint8_t>(random.Below(256));
        return guid;
    }
    case T::Timestamp: return NullValue{};
    }
    return NullValue{};
}

}  // namespace

Row CustomerRow(const CustomerTable& table, uint64_t index)
{
    Random random(Hash(table.rowSeed, index));
    Row row(table.def.columns.size());
    for (std::size_t c = 0; c < table.def.columns.size(); ++c) {
        const ColumnDef& column = table.def.columns[c];
        if (column.identity) {
            // Increasing with gaps, as after deleted rows: never 1..n.
            row[c] = static_cast<int64_t>(1 + table.rowSeed % 500 + 3 * index + Hash(table.rowSeed, index) % 3);
            continue;
        }
        // Every nullable column holds NULL in at least one row.
        const bool null = column.nullable && (index == c % table.rowCount || random.Percent(20));
        Value value = MakeValue(column, random);
        if (!null)
            row[c].swap(value);
    }
    return row;
}

std::vector<Row> CustomerRows(const CustomerTable& table)
{
    std::vector<Row> rows;
    rows.reserve(table.rowCount);
    for (uint64_t i = 0; i < table.rowCount; ++i)
        rows.push_back(CustomerRow(table, i));
    return rows;
}

}  // namespace fixtures
