// The boundary between the stand-in's wire protocol (standin/tds) and its SQL
// engine (standin/sql, standin/storage). The protocol side decodes requests
// into these calls and encodes what the engine reports into TDS tokens; the
// engine never sees a packet and the protocol side never sees a table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin {

// SQL Server's column types as the stand-in can return them.
enum class SqlType {
    TinyInt, SmallInt, Int, BigInt, Bit,
    Real, Float, Money, SmallMoney, Decimal, Numeric,
    DateTime, SmallDateTime, Date, Time, DateTime2,
    Char, VarChar, NChar, NVarChar, Text, NText,
    Binary, VarBinary, Image,
    UniqueIdentifier,
};

// A type with its length: for Char/VarChar/Binary/VarBinary the length in
// bytes, for NChar/NVarChar in characters; -1 stands for (max).
struct TypeInfo {
    SqlType type = SqlType::Int;
    int32_t length = 0;
    uint8_t precision = 0;
    uint8_t scale = 0;
};

struct Decimal {
    __int128 unscaled = 0;  // value * 10^scale of the column or parameter
};

// datetime as SQL Server stores it: days since 1900-01-01 and 1/300 s ticks
// since midnight. smalldatetime uses the same form, rounded to the minute.
// date uses days only; time and datetime2 use ticks of 100 ns in `nanos100`.
// (The protocol side reads `days` as days since 1900-01-01 for date and
// datetime2 as well, negative before 1900.)
struct DateTimeValue {
    int32_t days = 0;
    uint32_t ticks300 = 0;
    uint64_t nanos100 = 0;
};

using Bytes = std::vector<uint8_t>;
using Guid = std::array<uint8_t, 16>;  // in the order of the canonical text form

struct Null {};

// The representation depends on the TypeInfo it travels with:
//   int family and bit -> int64_t; Real/Float -> double;
//   Money/SmallMoney -> int64_t holding value * 10000; Decimal/Numeric -> Decimal;
//   date and time family -> DateTimeValue; every character type -> UTF-8 std::string;
//   binary types -> Bytes; UniqueIdentifier -> Guid.
using Value = std::variant<Null, int64_t, double, Decimal, DateTimeValue, std::string, Bytes, Guid>;

inline bool isNull(const Value& v) { return std::holds_alternative<Null>(v); }

struct Column {
    std::string name;
    TypeInfo type;
    bool nullable = true;
    bool identity = false;
    bool computed = false;
};

// An ERROR (severity > 10) or INFO message, with SQL Server's number, state,
// severity (class) and text. Severity 10 is sent as class 0, as SQL Server does.
struct ServerMessage {
    int32_t number = 0;
    uint8_t state = 1;
    uint8_t severity = 16;
    std::string text;
    std::string procName;
    int32_t line = 1;
};

// Receives what a request produces, in order. The protocol side turns every
// call into tokens at once, so results reach the client while later
// statements of the batch still run.
class ResultSink {
public:
    virtual ~ResultSink() = default;
    // A row set begins: COLMETADATA.
    virtual void beginRows(const std::vector<Column>& columns) = 0;
    virtual void row(const std::vector<Value>& values) = 0;
    // A statement ended. hasCount: the statement counts rows (SELECT, INSERT,
    // UPDATE, DELETE); error: it failed; inProc: it ran inside EXEC(...) or a
    // procedure call (DONEINPROC rather than DONE).
    virtual void statementDone(uint64_t rowCount, bool hasCount, bool error, bool inProc) = 0;
    virtual void message(const ServerMessage& message) = 0;
    virtual void databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) = 0;
    // True once the client sent an attention; the engine stops at the next row
    // or statement boundary.
    virtual bool cancelRequested() const = 0;
};

// One parameter of an RPC as decoded from the wire. name is empty for
// positional parameters (FreeTDS sends them so).
struct RpcParam {
    std::string name;
    TypeInfo type;
    Value value;
    bool output = false;
};

// What a login asks for.
struct LoginRequest {
    std::string user;
    std::string hostName;
    std::string programName;
    std::string database;  // empty: the login's default, master
    uint32_t clientPid = 0;
    // Added by the protocol side: the spid it allocated for this session
    // (the lowest free one from 51 up, reused after the session ends). It is
    // in every packet header the client receives, so Session::spid() must
    // return this value.
    int spid = 0;
};

class Session {
public:
    virtual ~Session() = default;
    virtual int spid() const = 0;
    virtual std::string currentDatabase() const = 0;
    // A SQL batch.
    virtual void executeBatch(const std::string& sql, ResultSink& sink) = 0;
    // sp_executesql (and the prepared-statement calls, which the protocol side
    // resolves to their statement and declarations): the values are bound by
    // position to the parameters named in `declarations` ("@P1 VARCHAR(11),...").
    virtual void executeParameterized(const std::string& statement, const std::string& declarations,
                                      const std::vector<RpcParam>& values, ResultSink& sink) = 0;
    // Added by the protocol side: the columns of the statement's first result
    // set without running it, for sp_prepare (FreeTDS's ODBC driver asks for
    // them when SQLNumResultCols comes between SQLPrepare and SQLExecute).
    // Nothing when the statement returns no rows or the engine cannot tell.
    virtual std::optional<std::vector<Column>> describeParameterized(const std::string& statement,
                                                                     const std::string& declarations) {
        (void)statement;
        (void)declarations;
        return std::nullopt;
    }
};

// The server's state: databases, sessions, files.
class Engine {
public:
    virtual ~Engine() = default;
    // Opens a session for a login that passed the password check. `kill`
    // closes the session's connection; the engine calls it for KILL. On
    // failure (for example a database that does not exist) returns null and
    // fills `error`.
    virtual std::unique_ptr<Session> openSession(const LoginRequest& login, std::function<void()> kill,
                                                 ServerMessage& error) = 0;
};

}  // namespace standin
