#pragma once

#include <string>
#include <vector>

#include "db/Fields.h"
#include "db/OdbcHandles.h"
#include "db/Parameters.h"

namespace db::odbc {

struct ResultColumn {
    std::string Name;
    TFieldType Kind = TFieldType::Unknown;
    int Size = 0;
    SQLSMALLINT SqlType = 0;
};

// The buffers handed to the driver for one execution; they must outlive it. Sized once, so
// the addresses handed over stay put.
struct BoundParameters {
    std::vector<WideText> Data;
    std::vector<SQLLEN> Indicators;
};

// Time-out (0: none) and the statement's text sent as it stands.
void PrepareStatement(SQLHSTMT statement, SQLULEN timeoutSeconds);

// Binds every parameter in list order as an input SQL varchar of length `Size` whose
// data is the UTF-16 text of its value.
BoundParameters BindParameters(SQLHSTMT statement, const TParameters& parameters);

// The columns of the current result.
std::vector<ResultColumn> DescribeColumns(SQLHSTMT statement);

// Fetches every row of the current result, row after row, into `cells`.
int FetchAll(SQLHSTMT statement, const std::vector<ResultColumn>& columns, std::vector<TCellValue>& cells);

}  // namespace db::odbc
