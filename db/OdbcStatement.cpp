#include "db/OdbcStatement.h"

#include <algorithm>

#include "db/Text.h"

namespace db::odbc {

namespace {

enum class FetchAs { Integer, Real, Text, Binary };

FetchAs FetchKindOf(TFieldType kind)
{
    switch (kind) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
    case TFieldType::Word:
    case TFieldType::AutoInc:
    case TFieldType::LargeInt:
    case TFieldType::Boolean:
        return FetchAs::Integer;
    case TFieldType::Float:
        return FetchAs::Real;
    case TFieldType::Bytes:
    case TFieldType::VarBytes:
    case TFieldType::Blob:
    case TFieldType::Graphic:
        return FetchAs::Binary;
    default:
        return FetchAs::Text;
    }
}

constexpr SQLLEN ChunkSize = 1024;
constexpr SQLULEN LongestVarchar = 8000;

// Reads a binary value in chunks of any length.
TCellValue ReadLongBinary(SQLHSTMT statement, SQLUSMALLINT column)
{
    char buffer[ChunkSize];
    std::string value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, SQL_C_BINARY, buffer, ChunkSize, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, statement);
        if (indicator == SQL_NULL_DATA)
            return std::monostate{};
        const bool truncated = indicator == SQL_NO_TOTAL || indicator > ChunkSize;
        if (!truncated) {
            value.append(buffer, static_cast<std::size_t>(indicator));
            break;
        }
        value.append(buffer, static_cast<std::size_t>(ChunkSize));
        if (rc == SQL_SUCCESS)
            break;
    }
    return value;
}

// Reads a text value in chunks of any length as UTF-16 and hands it on as UTF-8; the whole
// value is gathered first, so a character split across two chunks comes out whole.
TCellValue ReadLongText(SQLHSTMT statement, SQLUSMALLINT column)
{
    SQLWCHAR buffer[ChunkSize];
    constexpr SQLLEN BufferBytes = sizeof buffer;
    WideText value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, SQL_C_WCHAR, buffer, BufferBytes, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, statement);
        if (indicator == SQL_NULL_DATA)
            return std::monostate{};
        const bool truncated = indicator == SQL_NO_TOTAL || indicator > BufferBytes - static_cast<SQLLEN>(sizeof(SQLWCHAR));
        if (!truncated) {
            value.append(buffer, static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR));
            break;
        }
        // The chunk fills the buffer but for its terminator.
        std::size_t units = 0;
        while (units < ChunkSize - 1 && buffer[units] != 0)
            ++units;
        value.append(buffer, units);
        if (rc == SQL_SUCCESS)
            break;
    }
    return FromWide(value.data(), value.size());
}

TCellValue ReadValue(SQLHSTMT statement, SQLUSMALLINT column, FetchAs fetchAs)
{
    SQLLEN indicator = 0;
    switch (fetchAs) {
    case FetchAs::Integer: {
        SQLBIGINT number = 0;
        Check(SQLGetData(statement, column, SQL_C_SBIGINT, &number, sizeof number, &indicator), SQL_HANDLE_STMT,
              statement);
        if (indicator == SQL_NULL_DATA)
            return std::monostate{};
        return static_cast<std::int64_t>(number);
    }
    case FetchAs::Real: {
        double number = 0;
        Check(SQLGetData(statement, column, SQL_C_DOUBLE, &number, sizeof number, &indicator), SQL_HANDLE_STMT,
              statement);
        if (indicator == SQL_NULL_DATA)
            return std::monostate{};
        return number;
    }
    case FetchAs::Text:
        return ReadLongText(statement, column);
    case FetchAs::Binary:
        return ReadLongBinary(statement, column);
    }
    return std::monostate{};
}

}  // namespace

void PrepareStatement(SQLHSTMT statement, SQLULEN timeoutSeconds)
{
    Check(SQLSetStmtAttr(statement, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeoutSeconds), 0),
          SQL_HANDLE_STMT, statement);
    // The server is to receive the text to send unchanged, braces included; a driver that
    // cannot switch escape scanning off simply keeps it.
    SQLSetStmtAttr(statement, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_NOSCAN_ON)), 0);
}

BoundParameters BindParameters(SQLHSTMT statement, const TParameters& parameters)
{
    BoundParameters bound{std::vector<WideText>(parameters.Count()), std::vector<SQLLEN>(parameters.Count())};
    for (std::size_t i = 0; i < parameters.Count(); ++i) {
        const TParameter& parameter = parameters[i];
        WideText& data = bound.Data[i];
        SQLLEN& indicator = bound.Indicators[i];
        if (parameter.IsNull()) {
            indicator = SQL_NULL_DATA;
        } else {
            data = ToWide(*parameter.Value());
            indicator = static_cast<SQLLEN>(data.size() * sizeof(SQLWCHAR));
        }
        // 0 and -1 mean "length not known yet"; a declared varchar needs at least one character.
        // Beyond SQL Server's longest varchar only varchar(max) holds the value.
        const SQLULEN declaredLength = static_cast<SQLULEN>(std::max<std::int32_t>(parameter.Size, 1));
        const SQLSMALLINT sqlType = declaredLength > LongestVarchar ? SQL_LONGVARCHAR : SQL_VARCHAR;
        // The value travels as UTF-16; the driver converts it to the varchar the server sees.
        const SQLRETURN rc = SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                                              sqlType, declaredLength, 0, data.data(),
                                              static_cast<SQLLEN>(data.size() * sizeof(SQLWCHAR)), &indicator);
        Check(rc, SQL_HANDLE_STMT, statement);
    }
    return bound;
}

std::vector<ResultColumn> DescribeColumns(SQLHSTMT statement)
{
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(statement, &count), SQL_HANDLE_STMT, statement);
    std::vector<ResultColumn> columns(static_cast<std::size_t>(std::max<SQLSMALLINT>(count, 0)));
    for (SQLUSMALLINT i = 1; i <= columns.size(); ++i) {
        ResultColumn& column = columns[i - 1];
        SQLWCHAR shortName[256];
        std::vector<SQLWCHAR> longName;
        SQLWCHAR* name = shortName;
        SQLSMALLINT capacity = static_cast<SQLSMALLINT>(std::size(shortName));
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLRETURN rc = SQLDescribeColW(statement, i, name, capacity, &nameLength, &sqlType, &size, &digits, &nullable);
        if (rc == SQL_SUCCESS_WITH_INFO && nameLength >= capacity) {
            longName.resize(static_cast<std::size_t>(nameLength) + 1);
            name = longName.data();
            capacity = static_cast<SQLSMALLINT>(longName.size());
            rc = SQLDescribeColW(statement, i, name, capacity, &nameLength, &sqlType, &size, &digits, &nullable);
        }
        Check(rc, SQL_HANDLE_STMT, statement);
        column.Name = FromWide(
            name, std::min<std::size_t>(static_cast<std::size_t>(nameLength), static_cast<std::size_t>(capacity) - 1));
        column.SqlType = sqlType;
        column.Size = static_cast<int>(std::min<SQLULEN>(size, 0x7FFFFFFF));

        std::string typeName;
        if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
            SQLWCHAR buffer[64] = {};
            SQLSMALLINT length = 0;
            if (Succeeded(SQLColAttributeW(statement, i, SQL_DESC_TYPE_NAME, buffer, sizeof buffer, &length, nullptr)))
                typeName = FromWide(buffer, std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(SQLWCHAR),
                                                                  std::size(buffer) - 1));
        }
        bool autoIncrement = false;
        if (sqlType == SQL_INTEGER) {
            SQLLEN flag = SQL_FALSE;
            if (Succeeded(SQLColAttributeW(statement, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &flag)))
                autoIncrement = flag == SQL_TRUE;
        }
        column.Kind = ColumnKindFromOdbc(sqlType, size, typeName, autoIncrement);
    }
    return columns;
}

int FetchAll(SQLHSTMT statement, const std::vector<ResultColumn>& columns, std::vector<TCellValue>& cells)
{
    std::vector<FetchAs> fetchAs;
    fetchAs.reserve(columns.size());
    for (const auto& column : columns)
        fetchAs.push_back(FetchKindOf(column.Kind));

    // Catalogue results run to a few dozen rows; room for them up front saves regrowing.
    constexpr std::size_t ExpectedRows = 64;
    cells.reserve(cells.size() + columns.size() * ExpectedRows);
    int rows = 0;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, statement);
        for (std::size_t i = 0; i < columns.size(); ++i)
            cells.emplace_back(ReadValue(statement, static_cast<SQLUSMALLINT>(i + 1), fetchAs[i]));
        ++rows;
    }
    return rows;
}

}  // namespace db::odbc
