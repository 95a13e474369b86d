#include "db/OdbcStatement.h"

#include <algorithm>
#include <cstring>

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

// Reads a text or binary value in chunks of any length.
TCellValue ReadLongValue(SQLHSTMT statement, SQLUSMALLINT column, bool binary)
{
    const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_CHAR;
    const SQLLEN terminator = binary ? 0 : 1;
    char buffer[ChunkSize];
    std::string value;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, cType, buffer, ChunkSize, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, statement);
        if (indicator == SQL_NULL_DATA)
            return std::monostate{};
        const bool truncated = indicator == SQL_NO_TOTAL || indicator > ChunkSize - terminator;
        if (!truncated) {
            value.append(buffer, static_cast<std::size_t>(indicator));
            break;
        }
        // A driver converting to UTF-8 may stop short of the buffer's end at a character boundary.
        const std::size_t chunk = binary ? static_cast<std::size_t>(ChunkSize)
                                         : ::strnlen(buffer, static_cast<std::size_t>(ChunkSize - 1));
        value.append(buffer, chunk);
        if (rc == SQL_SUCCESS)
            break;
    }
    return value;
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
        return ReadLongValue(statement, column, false);
    case FetchAs::Binary:
        return ReadLongValue(statement, column, true);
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
    BoundParameters bound{std::vector<std::string>(parameters.Count()), std::vector<SQLLEN>(parameters.Count())};
    for (std::size_t i = 0; i < parameters.Count(); ++i) {
        const TParameter& parameter = parameters[i];
        std::string& data = bound.Data[i];
        SQLLEN& indicator = bound.Indicators[i];
        if (parameter.IsNull()) {
            indicator = SQL_NULL_DATA;
        } else {
            data = *parameter.Value();
            indicator = static_cast<SQLLEN>(data.size());
        }
        // 0 and -1 mean "length not known yet"; a declared varchar needs at least one character.
        // Beyond SQL Server's longest varchar only varchar(max) holds the value.
        const SQLULEN declaredLength = static_cast<SQLULEN>(std::max<std::int32_t>(parameter.Size, 1));
        const SQLSMALLINT sqlType = declaredLength > LongestVarchar ? SQL_LONGVARCHAR : SQL_VARCHAR;
        const SQLRETURN rc = SQLBindParameter(statement, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                              sqlType, declaredLength, 0, data.data(),
                                              static_cast<SQLLEN>(data.size()), &indicator);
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
        SQLCHAR shortName[256];
        std::vector<SQLCHAR> longName;
        SQLCHAR* name = shortName;
        SQLSMALLINT capacity = sizeof shortName;
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT sqlType = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        SQLRETURN rc = SQLDescribeCol(statement, i, name, capacity, &nameLength, &sqlType, &size, &digits, &nullable);
        if (rc == SQL_SUCCESS_WITH_INFO && nameLength >= capacity) {
            longName.resize(static_cast<std::size_t>(nameLength) + 1);
            name = longName.data();
            capacity = static_cast<SQLSMALLINT>(longName.size());
            rc = SQLDescribeCol(statement, i, name, capacity, &nameLength, &sqlType, &size, &digits, &nullable);
        }
        Check(rc, SQL_HANDLE_STMT, statement);
        column.Name.assign(reinterpret_cast<const char*>(name),
                           std::min<std::size_t>(static_cast<std::size_t>(nameLength), static_cast<std::size_t>(capacity) - 1));
        column.SqlType = sqlType;
        column.Size = static_cast<int>(std::min<SQLULEN>(size, 0x7FFFFFFF));

        std::string typeName;
        if (sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) {
            SQLCHAR buffer[64] = {};
            SQLSMALLINT length = 0;
            if (Succeeded(SQLColAttribute(statement, i, SQL_DESC_TYPE_NAME, buffer, sizeof buffer, &length, nullptr)))
                typeName = reinterpret_cast<const char*>(buffer);
        }
        bool autoIncrement = false;
        if (sqlType == SQL_INTEGER) {
            SQLLEN flag = SQL_FALSE;
            if (Succeeded(SQLColAttribute(statement, i, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &flag)))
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
