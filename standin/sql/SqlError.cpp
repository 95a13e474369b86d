/*
 * Builds the SqlError values the SQL engine raises, each with a fixed message number, state,
 * severity and text passed to SqlError::make, plus an ErrorEffect naming how far the failure
 * reaches: Scope, Statement or Batch. Callers pass only the names, types or values that are
 * spliced into the text, and these are inserted as given, with no quoting or escaping. The syntax,
 * nesting and unsupported-feature errors also carry the source line. statementTerminated is the
 * one builder that returns a plain ServerMessage instead of an error.
 */
#include "SqlError.h"

#include <new>

namespace standin::sql::errors {

namespace {
// Severity 16 is shared by most of the user-facing errors below; builders that need 14, 15 or 17
// pass that number as a literal.
constexpr int kError = 16;
}

// The keyword flag chooses between two numbers: with tokenText "FROM" and keyword true the result
// is 156, "Incorrect syntax near the keyword 'FROM'."; with keyword false it is 102, "Incorrect
// syntax near 'FROM'.". Both use severity 15 and Scope.
SqlError syntaxNear(const std::string& tokenText, bool keyword, int line) {
    if (keyword)
        return SqlError::make(156, 1, 15, "Incorrect syntax near the keyword '" + tokenText + "'.", ErrorEffect::Scope,
                              line);
    return SqlError::make(102, 1, 15, "Incorrect syntax near '" + tokenText + "'.", ErrorEffect::Scope, line);
}

// This is error 191, which the Parser's Nesting depth guard calls for. It keeps the line so the
// report points at where the nesting became too deep.
SqlError nestedTooDeeply(int line) {
    return SqlError::make(191, 1, 15,
                          "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into "
                          "smaller queries.",
                          ErrorEffect::Scope, line);
}

// Takes no line, unlike the syntax errors above, so the message is not tied to a source position.
SqlError outOfResources() {
    return SqlError::make(8623, 1, 16,
                          "The query processor ran out of internal resources and could not produce a query plan. This "
                          "is a rare event and only expected for extremely complex queries or queries that reference a "
                          "very large number of tables or partitions. Please simplify the query. If you believe you "
                          "have received this message in error, contact Customer Support Services for more "
                          "information.",
                          ErrorEffect::Scope);
}

SqlError expressionTooComplex() {
    return SqlError::make(8632, 2, 17,
                          "Internal error: An expression services limit has been reached. Please look for potentially "
                          "complex expressions in your query, and try to simplify them.",
                          ErrorEffect::Scope);
}

// Unlike the other internal errors above, which use Scope, this one has Statement effect.
SqlError internalFailure() {
    return SqlError::make(8630, 1, 17,
                          "Internal Query Processor Error: The query processor encountered an unexpected error during "
                          "execution.",
                          ErrorEffect::Statement);
}

// The pointer form of dynamic_cast tests the exception's dynamic type without throwing. A
// std::bad_alloc, or any type derived from it, becomes error 701 with state 123. Every other
// exception falls through to the generic 8630 above.
SqlError internalFailure(const std::exception& cause) {
    if (dynamic_cast<const std::bad_alloc*>(&cause))
        return SqlError::make(701, 123, 17,
                              "There is insufficient system memory in resource pool 'default' to run this query.",
                              ErrorEffect::Statement);
    return internalFailure();
}

SqlError invalidObject(const std::string& name) {
    return SqlError::make(208, 1, kError, "Invalid object name '" + name + "'.", ErrorEffect::Scope);
}

SqlError invalidColumn(const std::string& name) {
    return SqlError::make(207, 1, kError, "Invalid column name '" + name + "'.", ErrorEffect::Scope);
}

SqlError columnCountMismatch() {
    return SqlError::make(213, 1, kError,
                          "Column name or number of supplied values does not match table definition.",
                          ErrorEffect::Scope);
}

// Two flags choose among four messages. VALUES with too many columns gives 109, and VALUES with
// too few gives 110. For a SELECT source, too many columns gives 120 and too few gives 121. For
// example, INSERT t(a,b,c) VALUES (1,2) calls this with true, true and yields 109.
SqlError insertListCount(bool valuesClause, bool moreColumns) {
    if (valuesClause) {
        if (moreColumns)
            return SqlError::make(109, 1, 15,
                                  "There are more columns in the INSERT statement than values specified in the VALUES "
                                  "clause. The number of values in the VALUES clause must match the number of columns "
                                  "specified in the INSERT statement.",
                                  ErrorEffect::Scope);
        return SqlError::make(110, 1, 15,
                              "There are fewer columns in the INSERT statement than values specified in the VALUES "
                              "clause. The number of values in the VALUES clause must match the number of columns "
                              "specified in the INSERT statement.",
                              ErrorEffect::Scope);
    }
    if (moreColumns)
        return SqlError::make(120, 1, 15,
                              "The select list for the INSERT statement contains fewer items than the insert list. The "
                              "number of SELECT values must match the number of INSERT columns.",
                              ErrorEffect::Scope);
    return SqlError::make(121, 1, 15,
                          "The select list for the INSERT statement contains more items than the insert list. The "
                          "number of SELECT values must match the number of INSERT columns.",
                          ErrorEffect::Scope);
}

// The column name sits in double quotes here, not the single quotes used by most other messages.
SqlError computedColumn(const std::string& column) {
    return SqlError::make(271, 1, kError,
                          "The column \"" + column +
                              "\" cannot be modified because it is either a computed column or is the result of a "
                              "UNION operator.",
                          ErrorEffect::Scope);
}

SqlError nullNotAllowed(const std::string& column, const std::string& table, const char* verb) {
    return SqlError::make(515, 2, kError,
                          "Cannot insert the value NULL into column '" + column + "', table '" + table +
                              "'; column does not allow nulls. " + verb + " fails.",
                          ErrorEffect::Statement, 0, true);
}

// The identity-column errors from here through identityUpdate all have Statement effect and
// severity 16.
SqlError identityInsertOff(const std::string& table) {
    return SqlError::make(544, 1, kError,
                          "Cannot insert explicit value for identity column in table '" + table +
                              "' when IDENTITY_INSERT is set to OFF.",
                          ErrorEffect::Statement);
}

SqlError identityValueMissing(const std::string& table) {
    return SqlError::make(545, 1, kError,
                          "Explicit value must be specified for identity column in table '" + table +
                              "' either when IDENTITY_INSERT is set to ON or when a replication user is inserting "
                              "into a NOT FOR REPLICATION identity column.",
                          ErrorEffect::Statement);
}

SqlError identityNeedsColumnList(const std::string& table) {
    return SqlError::make(8101, 1, kError,
                          "An explicit value for the identity column in table '" + table +
                              "' can only be specified when a column list is used and IDENTITY_INSERT is ON.",
                          ErrorEffect::Statement);
}

SqlError noIdentityProperty(const std::string& table) {
    return SqlError::make(8106, 1, kError,
                          "Table '" + table + "' does not have the identity property. Cannot perform SET operation.",
                          ErrorEffect::Statement);
}

// The message names two tables: the one that already has IDENTITY_INSERT ON and the one the new
// SET asked for.
SqlError identityInsertAlreadyOn(const std::string& onTable, const std::string& requested) {
    return SqlError::make(8107, 1, kError,
                          "IDENTITY_INSERT is already ON for table '" + onTable +
                              "'. Cannot perform SET operation for table '" + requested + "'.",
                          ErrorEffect::Statement);
}

SqlError identityUpdate(const std::string& column) {
    return SqlError::make(8102, 1, kError, "Cannot update identity column '" + column + "'.", ErrorEffect::Statement);
}

// Unlike the other errors, this uses state 14, and it is built with no table or column name.
SqlError truncated() {
    return SqlError::make(8152, 14, kError, "String or binary data would be truncated.", ErrorEffect::Statement, 0,
                          true);
}

// The conversion builders from here through operandClash have Batch effect, while the overflow and
// range errors below have only Statement effect.
SqlError conversionFailed(const std::string& sourceType, const std::string& value, const std::string& targetType) {
    return SqlError::make(245, 1, kError,
                          "Conversion failed when converting the " + sourceType + " value '" + value +
                              "' to data type " + targetType + ".",
                          ErrorEffect::Batch);
}

SqlError conversionToNumeric(const std::string& sourceType, const std::string& targetType) {
    return SqlError::make(8114, 5, kError, "Error converting data type " + sourceType + " to " + targetType + ".",
                          ErrorEffect::Batch);
}

SqlError dateFromString() {
    return SqlError::make(241, 1, kError, "Conversion failed when converting date and/or time from character string.",
                          ErrorEffect::Batch);
}

SqlError smalldatetimeFromString() {
    return SqlError::make(295, 3, kError,
                          "Conversion failed when converting character string to smalldatetime data type.",
                          ErrorEffect::Batch);
}

SqlError moneyFromString() {
    // This message uses state 0, the only zero state among the errors.
    return SqlError::make(235, 0, kError, "Cannot convert a char value to money. The char value has incorrect syntax.",
                          ErrorEffect::Batch);
}

SqlError guidFromString() {
    return SqlError::make(8169, 2, kError,
                          "Conversion failed when converting from a character string to uniqueidentifier.",
                          ErrorEffect::Batch);
}

// The text ends without a period, unlike the other messages.
SqlError operandClash(const std::string& from, const std::string& to) {
    return SqlError::make(206, 2, kError, "Operand type clash: " + from + " is incompatible with " + to,
                          ErrorEffect::Batch);
}

// Only the target type appears in the text. The value that overflowed is not reported.
SqlError arithmeticOverflow(const std::string& targetType) {
    return SqlError::make(8115, 2, kError, "Arithmetic overflow error converting expression to data type " + targetType + ".",
                          ErrorEffect::Statement, 0, true);
}

SqlError outOfRange(const std::string& from, const std::string& to) {
    return SqlError::make(242, 3, kError,
                          "The conversion of a " + from + " data type to a " + to +
                              " data type resulted in an out-of-range value.",
                          ErrorEffect::Statement, 0, true);
}

SqlError databaseMissing(const std::string& name) {
    return SqlError::make(911, 1, kError,
                          "Database '" + name + "' does not exist. Make sure that the name is entered correctly.",
                          ErrorEffect::Statement);
}

SqlError databaseExists(const std::string& name) {
    return SqlError::make(1801, 3, kError, "Database '" + name + "' already exists. Choose a different database name.",
                          ErrorEffect::Statement);
}

// The caller picks the state and severity, and the object kind. With what "table" and name "t" the
// text reads "Cannot drop the table 't', because it does not exist or you do not have
// permission.".
SqlError cannotDrop(const char* what, const std::string& name, int state, int severity) {
    return SqlError::make(3701, state, severity,
                          std::string("Cannot drop the ") + what + " '" + name +
                              "', because it does not exist or you do not have permission.",
                          ErrorEffect::Statement);
}

// The name is inserted as given, with no schema prefix added.
SqlError tableExists(const std::string& name) {
    return SqlError::make(2714, 6, kError, "There is already an object named '" + name + "' in the database.",
                          ErrorEffect::Statement);
}

// Variable errors use severity 15 and Scope, like the syntax errors. The variable text is inserted
// as passed.
SqlError mustDeclare(const std::string& variable) {
    return SqlError::make(137, 2, 15, "Must declare the scalar variable \"" + variable + "\".", ErrorEffect::Scope);
}

SqlError alreadyDeclared(const std::string& variable) {
    return SqlError::make(134, 1, 15,
                          "The variable name '" + variable +
                              "' has already been declared. Variable names must be unique within a query batch or "
                              "stored procedure.",
                          ErrorEffect::Scope);
}

SqlError objectNotFound(const std::string& name) {
    return SqlError::make(1088, 11, kError,
                          "Cannot find the object \"" + name + "\" because it does not exist or you do not have "
                          "permissions.",
                          ErrorEffect::Statement);
}

// The constraint and object names are both derived from the table name. For table "Orders" the
// text names 'PK_Orders' and 'dbo.Orders'. Severity is 14.
SqlError duplicateKey(const std::string& table) {
    return SqlError::make(2627, 1, 14,
                          "Violation of PRIMARY KEY constraint 'PK_" + table +
                              "'. Cannot insert duplicate key in object 'dbo." + table + "'.",
                          ErrorEffect::Statement, 0, true);
}

SqlError divideByZero() {
    return SqlError::make(8134, 1, kError, "Divide by zero error encountered.", ErrorEffect::Statement, 0, true);
}

// Number 40000 is used for features the engine does not handle. The line is kept so the failing
// statement can be found.
SqlError notSupported(const std::string& what, int line) {
    return SqlError::make(40000, 1, kError, "The stand-in server does not support " + what + ".",
                          ErrorEffect::Statement, line);
}

// Builds the ServerMessage fields directly instead of calling SqlError::make. Severity 10 makes it
// an informational message, not an error, and it has no line.
ServerMessage statementTerminated() {
    ServerMessage m;
    m.number = 3621;
    m.state = 0;
    m.severity = 10;
    m.text = "The statement has been terminated.";
    return m;
}

}  // namespace standin::sql::errors
