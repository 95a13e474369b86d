// One value as SQLite holds it (see storage::Storage for the encoding of each
// SQL Server type), and its exchange with the engine boundary's Value.
#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "Engine.h"

namespace standin::sql {

struct Cell {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    int64_t i = 0;
    double r = 0;
    std::string s;  // text, or the bytes of a blob

    static Cell null() { return {}; }
    static Cell integer(int64_t v) {
        Cell c;
        c.kind = Kind::Integer;
        c.i = v;
        return c;
    }
    static Cell real(double v) {
        Cell c;
        c.kind = Kind::Real;
        c.r = v;
        return c;
    }
    static Cell text(std::string v) {
        Cell c;
        c.kind = Kind::Text;
        c.s = std::move(v);
        return c;
    }
    static Cell blob(std::string v) {
        Cell c;
        c.kind = Kind::Blob;
        c.s = std::move(v);
        return c;
    }
    bool isNull() const { return kind == Kind::Null; }
};

Cell cellOf(sqlite3_value* value);
Cell columnCell(sqlite3_stmt* stmt, int column);
void bindCell(sqlite3_stmt* stmt, int index, const Cell& cell);
void resultCell(sqlite3_context* context, const Cell& cell);
// The cell as SQLite literal text.
std::string cellLiteral(const Cell& cell);

// Between the boundary's Value and the stored form of `type`.
Value valueOf(const Cell& cell, const TypeInfo& type);
Cell cellFromValue(const Value& value, const TypeInfo& type);

}  // namespace standin::sql
