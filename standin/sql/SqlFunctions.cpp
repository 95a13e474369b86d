#include "SqlFunctions.h"

#include <climits>
#include <cstdint>
#include <random>

#include "Cell.h"
#include "ColumnTypes.h"
#include "Compiler.h"
#include "Convert.h"
#include "Text.h"

namespace standin::sql {

namespace {

FunctionState* stateOf(sqlite3_context* ctx) { return static_cast<FunctionState*>(sqlite3_user_data(ctx)); }

void raise(sqlite3_context* ctx, const SqlError& error) {
    stateOf(ctx)->pendingError = error;
    sqlite3_result_error(ctx, error.what(), -1);
}

void convertFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    try {
        TypeInfo from = unpackType(sqlite3_value_int64(argv[1]));
        TypeInfo to = unpackType(sqlite3_value_int64(argv[2]));
        int64_t modeStyle = sqlite3_value_int64(argv[3]);
        auto mode = static_cast<ConvertMode>(modeStyle & 15);
        resultCell(ctx, convertCell(cellOf(argv[0]), from, to, mode, static_cast<int>(modeStyle >> 4)));
    } catch (const SqlError& e) {
        raise(ctx, e);
    }
}

std::string textArg(sqlite3_value* v) {
    auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string();
}

char32_t upperChar(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

void caseFn(sqlite3_context* ctx, int, sqlite3_value** argv, bool upper) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    std::string s = textArg(argv[0]);
    std::string out;
    if (!upper) {
        out = storage::foldCase(s);
    } else {
        size_t pos = 0;
        while (pos < s.size()) storage::appendUtf8(out, upperChar(storage::decodeUtf8(s, pos)));
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

std::u32string decode(const std::string& s) {
    std::u32string out;
    size_t pos = 0;
    while (pos < s.size()) out += storage::decodeUtf8(s, pos);
    return out;
}

std::string encode(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) storage::appendUtf8(out, c);
    return out;
}

char32_t fold(char32_t c) {
    std::string one;
    storage::appendUtf8(one, c);
    std::string f = storage::foldCase(one);
    size_t pos = 0;
    return storage::decodeUtf8(f, pos);
}

// T-SQL LIKE: % _ [set] [^set] [a-z], case-insensitive, with an optional escape character.
bool likeMatch(const std::u32string& v, size_t i, const std::u32string& p, size_t j, char32_t escape) {
    while (j < p.size()) {
        char32_t c = p[j];
        if (escape && c == escape && j + 1 < p.size()) {
            if (i >= v.size() || fold(v[i]) != fold(p[j + 1])) return false;
            ++i;
            j += 2;
            continue;
        }
        if (c == '%') {
            while (j < p.size() && p[j] == '%') ++j;
            if (j == p.size()) return true;
            for (size_t k = i; k <= v.size(); ++k)
                if (likeMatch(v, k, p, j, escape)) return true;
            return false;
        }
        if (i >= v.size()) return false;
        if (c == '_') {
            ++i;
            ++j;
            continue;
        }
        if (c == '[') {
            size_t close = p.find(']', j + 1);
            if (close != std::u32string::npos) {
                bool negate = j + 1 < close && p[j + 1] == '^';
                size_t k = j + 1 + (negate ? 1 : 0);
                bool found = false;
                char32_t x = fold(v[i]);
                while (k < close) {
                    if (k + 2 < close && p[k + 1] == '-') {
                        if (x >= fold(p[k]) && x <= fold(p[k + 2])) found = true;
                        k += 3;
                    } else {
                        if (x == fold(p[k])) found = true;
                        ++k;
                    }
                }
                if (found == negate) return false;
                ++i;
                j = close + 1;
                continue;
            }
        }
        if (fold(v[i]) != fold(c)) return false;
        ++i;
        ++j;
    }
    // Trailing blanks of the value do not matter.
    while (i < v.size() && v[i] == ' ') ++i;
    return i == v.size();
}

void likeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    for (int k = 0; k < argc; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) {
            sqlite3_result_null(ctx);
            return;
        }
    std::u32string v = decode(textArg(argv[0]));
    std::u32string p = decode(textArg(argv[1]));
    char32_t escape = 0;
    if (argc > 2) {
        std::u32string e = decode(textArg(argv[2]));
        if (!e.empty()) escape = e[0];
    }
    sqlite3_result_int(ctx, likeMatch(v, 0, p, 0, escape) ? 1 : 0);
}

void divFn(sqlite3_context* ctx, int, sqlite3_value** argv, bool modulo) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    bool real = sqlite3_value_type(argv[0]) == SQLITE_FLOAT || sqlite3_value_type(argv[1]) == SQLITE_FLOAT;
    if (real) {
        double b = sqlite3_value_double(argv[1]);
        if (b == 0) return raise(ctx, errors::divideByZero());
        double a = sqlite3_value_double(argv[0]);
        sqlite3_result_double(ctx, modulo ? std::fmod(a, b) : a / b);
        return;
    }
    int64_t b = sqlite3_value_int64(argv[1]);
    if (b == 0) return raise(ctx, errors::divideByZero());
    int64_t a = sqlite3_value_int64(argv[0]);
    sqlite3_result_int64(ctx, modulo ? a % b : a / b);
}

void rangeFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    int64_t v = sqlite3_value_int64(argv[0]);
    auto type = static_cast<SqlType>(sqlite3_value_int(argv[1]));
    int64_t low = type == SqlType::TinyInt ? 0 : type == SqlType::SmallInt ? -32768 : INT32_MIN;
    int64_t high = type == SqlType::TinyInt ? 255 : type == SqlType::SmallInt ? 32767 : INT32_MAX;
    if (v < low || v > high) return raise(ctx, errors::arithmeticOverflow(storage::typeName(type)));
    sqlite3_result_int64(ctx, v);
}

void identityFn(sqlite3_context* ctx, int, sqlite3_value**) {
    FunctionState* s = stateOf(ctx);
    int64_t v = s->identityNext;
    s->identityNext += s->identityIncrement;
    ++s->identityCount;
    sqlite3_result_int64(ctx, v);
}

void identitySeenFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    FunctionState* s = stateOf(ctx);
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        int64_t v = sqlite3_value_int64(argv[0]);
        if (!s->identityMax || v > *s->identityMax) s->identityMax = v;
        if (!s->identityMin || v < *s->identityMin) s->identityMin = v;
    }
    sqlite3_result_value(ctx, argv[0]);
}

void dbIdFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    auto id = stateOf(ctx)->databaseId(textArg(argv[0]));
    if (id) {
        sqlite3_result_int(ctx, *id);
    } else {
        sqlite3_result_null(ctx);
    }
}

void dbNameFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    auto name = stateOf(ctx)->databaseName(static_cast<int>(sqlite3_value_int64(argv[0])));
    if (name) {
        sqlite3_result_text(ctx, name->data(), static_cast<int>(name->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_result_null(ctx);
    }
}

void nowFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    int64_t dt = stateOf(ctx)->now();
    if (sqlite3_value_int(argv[0]) == 1) {
        int64_t days = dt / storage::kTicksPerDay, ticks = dt % storage::kTicksPerDay;
        sqlite3_result_int64(ctx, days * storage::kNanos100PerDay + ticks * 100000 / 3);
        return;
    }
    sqlite3_result_int64(ctx, dt);
}

void newidFn(sqlite3_context* ctx, int, sqlite3_value**) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    Guid g{};
    for (auto& b : g) b = static_cast<uint8_t>(random());
    g[6] = static_cast<uint8_t>((g[6] & 0x0F) | 0x40);
    g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);
    std::string text = guidText(g);
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void substringFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int k = 0; k < 3; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string s = decode(textArg(argv[0]));
    int64_t start = sqlite3_value_int64(argv[1]);
    int64_t length = sqlite3_value_int64(argv[2]);
    if (length < 0)
        return raise(ctx, SqlError::make(537, 3, 16, "Invalid length parameter passed to the LEFT or SUBSTRING function.",
                                         ErrorEffect::Batch));
    int64_t end = start + length;  // exclusive, 1-based
    int64_t b = std::max<int64_t>(start, 1), e = std::min<int64_t>(end, static_cast<int64_t>(s.size()) + 1);
    std::string out = b < e ? encode(s.substr(static_cast<size_t>(b - 1), static_cast<size_t>(e - b))) : "";
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void rightFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int k = 0; k < 2; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string s = decode(textArg(argv[0]));
    int64_t n = sqlite3_value_int64(argv[1]);
    if (n < 0) n = 0;
    std::string out = encode(s.substr(s.size() - std::min<size_t>(s.size(), static_cast<size_t>(n))));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void replaceFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int k = 0; k < 3; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string s = decode(textArg(argv[0])), from = decode(textArg(argv[1])), to = decode(textArg(argv[2]));
    if (from.empty()) {
        std::string out = encode(s);
        sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
        return;
    }
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        bool match = i + from.size() <= s.size();
        for (size_t k = 0; match && k < from.size(); ++k) match = fold(s[i + k]) == fold(from[k]);
        if (match) {
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    std::string text = encode(out);
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void charindexFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    for (int k = 0; k < 2; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    std::u32string needle = decode(textArg(argv[0])), hay = decode(textArg(argv[1]));
    if (needle.empty()) return sqlite3_result_int(ctx, 0);
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
        bool match = true;
        for (size_t k = 0; match && k < needle.size(); ++k) match = fold(hay[i + k]) == fold(needle[k]);
        if (match) return sqlite3_result_int64(ctx, static_cast<int64_t>(i + 1));
    }
    sqlite3_result_int(ctx, 0);
}

}  // namespace

void registerFunctions(sqlite3* db, FunctionState* state) {
    const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const int impure = SQLITE_UTF8;
    sqlite3_create_function(db, "tsql_cv", 4, pure, state, convertFn, nullptr, nullptr);
    sqlite3_create_function(
        db, "tsql_upper", 1, pure, state, [](sqlite3_context* c, int n, sqlite3_value** v) { caseFn(c, n, v, true); },
        nullptr, nullptr);
    sqlite3_create_function(
        db, "tsql_lower", 1, pure, state, [](sqlite3_context* c, int n, sqlite3_value** v) { caseFn(c, n, v, false); },
        nullptr, nullptr);
    sqlite3_create_function(db, "tsql_like", 2, pure, state, likeFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_like", 3, pure, state, likeFn, nullptr, nullptr);
    sqlite3_create_function(
        db, "tsql_div", 2, pure, state, [](sqlite3_context* c, int n, sqlite3_value** v) { divFn(c, n, v, false); },
        nullptr, nullptr);
    sqlite3_create_function(
        db, "tsql_mod", 2, pure, state, [](sqlite3_context* c, int n, sqlite3_value** v) { divFn(c, n, v, true); },
        nullptr, nullptr);
    sqlite3_create_function(db, "tsql_range", 2, pure, state, rangeFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_identity", 0, impure, state, identityFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_identity_seen", 1, impure, state, identitySeenFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_db_id", 1, impure, state, dbIdFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_db_name", 1, impure, state, dbNameFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_now", 1, impure, state, nowFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_newid", 0, impure, state, newidFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_substring", 3, pure, state, substringFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_right", 2, pure, state, rightFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_replace", 3, pure, state, replaceFn, nullptr, nullptr);
    sqlite3_create_function(db, "tsql_charindex", 2, pure, state, charindexFn, nullptr, nullptr);
}

}  // namespace standin::sql
