/*
 * Runs SQL text over ODBC and keeps a fully fetched result in memory. OpenRows runs the text,
 * takes the first row set, copies all its rows into cells_ (row-major, one entry per column per
 * row) and binds fields. MoveToFirst, MoveToNext and LocateRow then move current_ over that copy.
 * ExecuteBatch runs the text without keeping rows and records a row count. Both paths report their
 * time to the connection's OnExecuteComplete, recover the statement on an exception, and run once
 * more on a reopened connection when the driver refuses to start (SQLSTATE 24000). Changing the
 * SQL lines closes the rows and rescans the parameters, keeping matching old ones.
 */
#include "db/ADOQuery.h"

#include <chrono>
#include <exception>
#include <optional>

#include "db/ADOConnection.h"
#include "db/Errors.h"
#include "db/OdbcStatement.h"
#include "db/Text.h"

namespace db {

namespace {

// Reports the duration of one execution to the connection's hook, however it ends.
class ExecutionTimer {
public:
    // The destructor reports even when the call leaves by an exception. The timer is created
    // outside WithOneReopen, so a reopen and retry count in the same duration.
    ExecutionTimer(const TADOQuery& query, const TADOConnection& connection)
        : query_(query), connection_(connection), start_(std::chrono::steady_clock::now())
    {
    }
    ~ExecutionTimer()
    {
        if (connection_.OnExecuteComplete)
            connection_.OnExecuteComplete(query_, std::chrono::steady_clock::now() - start_);
    }
    ExecutionTimer(const ExecutionTimer&) = delete;
    ExecutionTimer& operator=(const ExecutionTimer&) = delete;

private:
    const TADOQuery& query_;
    const TADOConnection& connection_;
    std::chrono::steady_clock::time_point start_;
};

// Brings the statement back to a usable state when the call using it leaves by an exception,
// so that the next statement on the connection runs.
class RecoverOnFailure {
public:
    // Comparing the uncaught-exception count at construction and destruction makes it act only
    // when its own scope unwinds by an exception, even if it was created during another unwinding.
    explicit RecoverOnFailure(const odbc::StatementHandle& statement)
        : statement_(statement), exceptions_(std::uncaught_exceptions())
    {
    }
    ~RecoverOnFailure()
    {
        if (std::uncaught_exceptions() > exceptions_)
            odbc::RecoverStatement(statement_.Get());
    }
    RecoverOnFailure(const RecoverOnFailure&) = delete;
    RecoverOnFailure& operator=(const RecoverOnFailure&) = delete;

private:
    const odbc::StatementHandle& statement_;
    int exceptions_;
};

// The driver refused to start a statement because the connection is still inside an earlier
// request (SQLSTATE 24000 on a fresh statement): nothing reached the server.
struct StatementRefused {
    EOleException Error;
};

// Sends the text through the wide-character call; see StatementRefused.
SQLRETURN ExecuteText(SQLHSTMT handle, const std::string& text)
{
    odbc::WideText wide = odbc::ToWide(text);
    const SQLRETURN rc = SQLExecDirectW(handle, wide.data(), static_cast<SQLINTEGER>(wide.size()));
    // Only an SQL_ERROR whose first record is 24000 becomes StatementRefused. Every other error is
    // returned for the caller's Check to raise.
    if (rc == SQL_ERROR) {
        EOleException error = odbc::ClientError(SQL_HANDLE_STMT, handle, rc);
        if (!error.Records.empty() && error.Records.front().SqlState == "24000")
            throw StatementRefused{std::move(error)};
    }
    return rc;
}

// Runs `call`; when the driver refuses to start its statement, opens the connection afresh and
// runs it once more. FreeTDS stays inside a request whose parameter it could not convert to the
// server's code page and refuses every later statement on that connection, and no cancel
// reaches it there.
template <class Call>
void WithOneReopen(TADOConnection& connection, Call&& call)
{
    // Any other exception passes through untouched on either attempt. A second refusal is raised
    // as the plain EOleException.
    try {
        call();
        return;
    } catch (StatementRefused&) {
    }
    // Raises whatever Connect raises; the second call is not made then.
    connection.Reopen();
    try {
        call();
    } catch (StatementRefused& refused) {
        throw std::move(refused.Error);
    }
}

}  // namespace

namespace {

// Longest time-out, in seconds, that a driver turning seconds into 32-bit milliseconds can hold.
constexpr int LongestShortTimeout = 2147483;

// A driver that keeps answering SQL_ERROR without moving on must not hold the batch loop forever.
constexpr int MostConsecutiveErrors = 100;

// 0 or less means no time-out. For a driver that cannot hold long time-outs, 999999999 also
// becomes 0, while 2147483 is kept because 2147483000 ms still fits in 32 bits.
SQLULEN EffectiveTimeout(int commandTimeout, bool driverHoldsLongTimeouts)
{
    if (commandTimeout <= 0)
        return 0;
    if (!driverHoldsLongTimeouts && commandTimeout > LongestShortTimeout)
        return 0;
    return static_cast<SQLULEN>(commandTimeout);
}

}  // namespace

// Every change to the lines goes through LinesChanged, which closes open rows and rescans the
// parameters.
void TSQLLines::ClearLines()
{
    lines_.clear();
    owner_.LinesChanged();
}

void TSQLLines::AddLine(std::string line)
{
    lines_.push_back(std::move(line));
    owner_.LinesChanged();
}

void TSQLLines::SetLines(std::vector<std::string> lines)
{
    lines_ = std::move(lines);
    owner_.LinesChanged();
}

TADOQuery::TADOQuery(std::string name, TADOConnection& connection)
    : SQL(*this), Parameters(name), name_(std::move(name)), connection_(connection)
{
}

TADOQuery::~TADOQuery() = default;

// The flag keeps LinesChanged from closing rows and from assigning the scanned parameters. The
// parameters given here are assigned instead.
void TADOQuery::LoadFormData(const std::vector<std::string>& lines, std::vector<TParameter> parameters)
{
    loadingFormData_ = true;
    SQL.lines_ = lines;
    LinesChanged();
    loadingFormData_ = false;
    Parameters.Assign(std::move(parameters));
}

void TADOQuery::LinesChanged()
{
    if (!loadingFormData_)
        CloseRows();
    // Lines are joined with CRLF, so ["a","b"] gives "a\r\nb\r\n". Identical text returns early
    // and leaves the parameters as they are.
    std::string text;
    for (const auto& line : SQL.lines_) {
        text += line;
        text += "\r\n";
    }
    if (text == statementText_)
        return;
    // Empty text clears the statement, the text to send and every parameter.
    if (text.empty()) {
        statementText_.clear();
        textToSend_.clear();
        Parameters.Clear();
        return;
    }
    statementText_ = std::move(text);
    TParameterScan scan = ScanParameters(statementText_, true);

    // A parameter keeps its type, size and value when the new text has a marker of its name.
    for (const TParameter& old : Parameters) {
        for (TParameter& fresh : scan.Parameters) {
            if (!SameTextIgnoringAsciiCase(fresh.Name, old.Name))
                continue;
            TParameter carried = old;
            carried.Name = fresh.Name;
            if (old.DataType == TFieldType::Unknown)
                carried.DataType = fresh.DataType;
            fresh = std::move(carried);
            break;
        }
    }
    textToSend_ = std::move(scan.TextToSend);
    if (loadingFormData_)
        return;
    Parameters.Assign(std::move(scan.Parameters));
}

void TADOQuery::Raise(std::string_view text) const
{
    throw EDatabaseError::ForObject(name_, text);
}

void TADOQuery::CheckOpen() const
{
    if (!open_)
        Raise(texts::ClosedDataset);
}

void TADOQuery::OpenRows()
{
    // An open query is not run again; CloseRows must come first to refresh it.
    if (open_)
        return;
    if (statementText_.empty())
        Raise(texts::MissingProperty("SQL"));
    const ExecutionTimer timer(*this, connection_);
    WithOneReopen(connection_, [this] { OpenRowsOnce(); });
}

void TADOQuery::OpenRowsOnce()
{
    try {
        odbc::StatementHandle statement = connection_.NewStatement();
        const RecoverOnFailure recovery(statement);
        SQLHSTMT handle = statement.Get();
        odbc::PrepareStatement(handle, EffectiveTimeout(CommandTimeout, connection_.DriverHoldsLongTimeouts()));
        const odbc::BoundParameters bound = odbc::BindParameters(handle, Parameters);

        SQLRETURN rc = ExecuteText(handle, textToSend_);
        // Text that produced no result at all raises the no-result-set error, not a driver error.
        if (rc == SQL_NO_DATA)
            Raise(texts::NoResultSet);
        odbc::Check(rc, SQL_HANDLE_STMT, handle);
        // Skip every result that is not a row set; the first row set is taken.
        for (;;) {
            SQLSMALLINT columnCount = 0;
            odbc::Check(SQLNumResultCols(handle, &columnCount), SQL_HANDLE_STMT, handle);
            if (columnCount > 0)
                break;
            rc = SQLMoreResults(handle);
            if (rc == SQL_NO_DATA || rc == SQL_ERROR)
                Raise(texts::NoResultSet);
            odbc::Check(rc, SQL_HANDLE_STMT, handle);
        }
        std::vector<odbc::ResultColumn> described = odbc::DescribeColumns(handle);
        columns_.clear();
        for (auto& column : described)
            columns_.push_back({std::move(column.Name), column.Kind, column.Size, column.SqlType});
        cells_.clear();
        // FetchAll returns the number of rows it stored.
        rowCount_ = odbc::FetchAll(handle, described, cells_);
        // Results after the taken row set are not read: freeing the statement discards them.
        statement.Free();

        // Field binding needs columns_ filled. A mismatch raises here and is caught below like any
        // other failure.
        BindFields();
        open_ = true;
        // With no rows the cursor sits before any row and AtEnd is true at once.
        current_ = rowCount_ > 0 ? 0 : -1;
        atEnd_ = rowCount_ == 0;
    } catch (...) {
        // Any failure leaves the query closed with no partial rows, then rethrows.
        CloseRows();
        throw;
    }
}

void TADOQuery::ExecuteBatch()
{
    // An open row set is discarded before the batch runs.
    CloseRows();
    if (statementText_.empty())
        Raise(texts::MissingProperty("SQL"));
    const ExecutionTimer timer(*this, connection_);
    WithOneReopen(connection_, [this] { RunBatch(); });
}

void TADOQuery::RunBatch()
{
    odbc::StatementHandle statement = connection_.NewStatement();
    const RecoverOnFailure recovery(statement);
    SQLHSTMT handle = statement.Get();
    odbc::PrepareStatement(handle, EffectiveTimeout(CommandTimeout, connection_.DriverHoldsLongTimeouts()));
    const odbc::BoundParameters bound = odbc::BindParameters(handle, Parameters);

    std::optional<EOleException> firstError;
    int consecutiveErrors = 0;
    // Only the first error is kept. A success resets the error streak and records its row count
    // when the driver knows one, so rowsAffected_ ends as the last non-negative count, or -1 if
    // there was none.
    auto noteResult = [&](SQLRETURN rc) {
        if (rc == SQL_ERROR) {
            if (!firstError)
                firstError = odbc::ClientError(SQL_HANDLE_STMT, handle, rc);
            ++consecutiveErrors;
            return;
        }
        consecutiveErrors = 0;
        SQLLEN count = -1;
        if (odbc::Succeeded(SQLRowCount(handle, &count)) && count >= 0)
            rowsAffected_ = count;
    };

    rowsAffected_ = -1;
    SQLRETURN rc = ExecuteText(handle, textToSend_);
    // Read past every result so that the server finishes the batch by its own rules.
    while ((odbc::Succeeded(rc) || rc == SQL_ERROR) && consecutiveErrors < MostConsecutiveErrors) {
        noteResult(rc);
        rc = SQLMoreResults(handle);
    }
    // A return code other than end of results, success or SQL_ERROR becomes the error only when
    // none was recorded earlier.
    if (rc != SQL_NO_DATA && !odbc::Succeeded(rc) && rc != SQL_ERROR && !firstError)
        firstError = odbc::ClientError(SQL_HANDLE_STMT, handle, rc);
    // Throwing here unwinds past RecoverOnFailure, which then resets the statement.
    if (firstError)
        throw *firstError;
}

void TADOQuery::CloseRows()
{
    // No ODBC call is made; only the in-memory copy and the field bindings are dropped.
    open_ = false;
    columns_.clear();
    cells_.clear();
    rowCount_ = 0;
    current_ = -1;
    atEnd_ = true;
    UnbindFields();
}

void TADOQuery::UnbindFields()
{
    // Declared fields survive but lose their column index; fields created for a result set are
    // destroyed.
    for (auto& field : declared_)
        field->column_ = -1;
    created_.clear();
    fields_.clear();
}

void TADOQuery::BindFields()
{
    UnbindFields();
    // Without declared fields, one field is created per column in column order. With declared
    // fields, each must find a column of the same name ignoring case, with an accepted kind and,
    // for sized kinds, an equal size, or the open raises.
    if (declared_.empty()) {
        for (std::size_t i = 0; i < columns_.size(); ++i) {
            auto field = CreateFieldForKind(columns_[i].Kind, columns_[i].Name, columns_[i].Size);
            field->dataSet_ = this;
            field->column_ = static_cast<int>(i);
            fields_.push_back(field.get());
            created_.push_back(std::move(field));
        }
        return;
    }
    for (auto& field : declared_) {
        int found = -1;
        for (std::size_t i = 0; i < columns_.size() && found < 0; ++i)
            if (SameTextIgnoringCase(columns_[i].Name, field->FieldName()))
                found = static_cast<int>(i);
        if (found < 0)
            Raise(texts::FieldNotFound(field->FieldName()));
        const Column& column = columns_[static_cast<std::size_t>(found)];
        if (!FieldKindAccepts(field->DataType(), column.Kind))
            Raise(texts::TypeMismatch(field->FieldName(), FieldTypeName(field->DataType()), FieldTypeName(column.Kind)));
        if (FieldKindChecksSize(field->DataType()) && field->Size() != column.Size)
            Raise(texts::SizeMismatch(field->FieldName(), field->Size(), column.Size));
        field->column_ = found;
        fields_.push_back(field.get());
    }
}

bool TADOQuery::IsRowSetEmpty() const
{
    return rowCount_ == 0;
}

void TADOQuery::MoveToFirst()
{
    CheckOpen();
    current_ = rowCount_ > 0 ? 0 : -1;
    atEnd_ = rowCount_ == 0;
}

void TADOQuery::MoveToNext()
{
    CheckOpen();
    if (current_ + 1 < rowCount_) {
        ++current_;
        atEnd_ = false;
    } else {
        atEnd_ = true;
    }
}

bool TADOQuery::AtEnd() const
{
    return atEnd_;
}

int TADOQuery::FetchedRowCount() const
{
    CheckOpen();
    return rowCount_;
}

// Searches only bound fields, so it returns nullptr on a closed query.
TField* TADOQuery::FindField(std::string_view fieldName) const
{
    for (TField* field : fields_)
        if (SameTextIgnoringCase(field->FieldName(), fieldName))
            return field;
    return nullptr;
}

// CheckOpen raises outside the try, but any exception inside gives false. NULL cells are skipped.
// Non-text cells are turned into text through the field by pointing current_ at the row for a
// moment. With PartialKey, the key "Cust" matches "Customers". On no match the cursor does not
// move.
bool TADOQuery::LocateRow(std::string_view keyField, std::string_view keyValue, TLocateOptions options)
{
    CheckOpen();
    try {
        const TField* field = FindField(keyField);
        if (field == nullptr)
            return false;
        const std::size_t columnCount = columns_.size();
        for (int row = 0; row < rowCount_; ++row) {
            const TCellValue& cell = cells_[static_cast<std::size_t>(row) * columnCount + static_cast<std::size_t>(field->column_)];
            const auto* text = std::get_if<std::string>(&cell);
            std::string value;
            if (text == nullptr) {
                if (std::holds_alternative<std::monostate>(cell))
                    continue;
                const int saved = current_;
                current_ = row;
                value = field->TextValue();
                current_ = saved;
                text = &value;
            }
            std::string_view candidate = *text;
            if (options.Has(TLocateOption::PartialKey) && candidate.size() > keyValue.size())
                candidate = candidate.substr(0, keyValue.size());
            // Names from SQL Server's catalogues compare without regard to letter case.
            if (SameTextIgnoringCase(candidate, keyValue)) {
                current_ = row;
                atEnd_ = false;
                return true;
            }
        }
    } catch (...) {
        return false;
    }
    return false;
}

// Returns nullptr when the query is closed, has no current row, or the column is out of range.
// Otherwise the cell is at current_ times the column count plus column.
const TCellValue* TADOQuery::CurrentCell(int column) const
{
    if (!open_ || current_ < 0 || column < 0 || static_cast<std::size_t>(column) >= columns_.size())
        return nullptr;
    return &cells_[static_cast<std::size_t>(current_) * columns_.size() + static_cast<std::size_t>(column)];
}

}  // namespace db
