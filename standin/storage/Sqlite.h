// Move-only RAII handles over the SQLite C API, with errors as exceptions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace standin::storage {

// A failure reported by SQLite, with its extended result code and message, and
// the operating system's errno behind an I/O failure (0 when there is none).
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message, int systemErrno = 0)
        : std::runtime_error(message), code_(code), systemErrno_(systemErrno) {}
    int code() const { return code_; }
    int systemErrno() const { return systemErrno_; }

private:
    int code_;
    int systemErrno_;
};

class Statement;

class Connection {
public:
    Connection() = default;
    // Opens (creating if needed) the file, or ":memory:".
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(const std::string& sql);
    Statement prepare(std::string_view sql);
    int64_t changes() const { return sqlite3_changes64(db_); }
    [[noreturn]] void fail(int rc) const;

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return stmt_; }
    // True while a row is available; throws SqliteError on failure.
    bool step();
    void reset() { sqlite3_reset(stmt_); }
    void bind(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void bind(int index, const std::string& value) {
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void bindNull(int index) { sqlite3_bind_null(stmt_, index); }
    int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const;
    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// Quotes an identifier for SQLite text: "name" with inner quotes doubled.
std::string quoteIdentifier(std::string_view name);
// Quotes a string literal for SQLite text: 'text' with inner apostrophes doubled.
std::string quoteLiteral(std::string_view text);

}  // namespace standin::storage
