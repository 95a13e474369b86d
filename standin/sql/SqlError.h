// Errors as SQL Server raises them: number, state, class and text, and how
// far each one reaches (the statement, the current batch or EXEC scope, or
// the whole batch including every EXEC it runs in).
#pragma once

#include <stdexcept>
#include <string>

#include "Engine.h"

namespace standin::sql {

enum class ErrorEffect {
    Statement,  // the statement ends, the batch goes on
    Scope,      // compile errors: the rest of this batch (or EXEC text) does not run
    Batch,      // conversion errors: the whole batch ends, through every EXEC
};

class SqlError : public std::runtime_error {
public:
    SqlError(ServerMessage message, ErrorEffect effect, bool terminatedInfo)
        : std::runtime_error(message.text), message_(std::move(message)), effect_(effect),
          terminatedInfo_(terminatedInfo) {}

    static SqlError make(int number, int state, int severity, std::string text, ErrorEffect effect,
                         int line = 0, bool terminatedInfo = false) {
        ServerMessage m;
        m.number = number;
        m.state = static_cast<uint8_t>(state);
        m.severity = static_cast<uint8_t>(severity);
        m.text = std::move(text);
        m.line = line;
        return SqlError(std::move(m), effect, terminatedInfo);
    }

    const ServerMessage& message() const { return message_; }
    ServerMessage& message() { return message_; }
    ErrorEffect effect() const { return effect_; }
    // True when INFO 3621 "The statement has been terminated." follows.
    bool terminatedInfo() const { return terminatedInfo_; }

private:
    ServerMessage message_;
    ErrorEffect effect_;
    bool terminatedInfo_;
};

// The errors the engine raises, with SQL Server's numbers and texts.
namespace errors {
SqlError syntaxNear(const std::string& tokenText, bool keyword, int line);
SqlError invalidObject(const std::string& nameAsWritten);
SqlError invalidColumn(const std::string& name);
SqlError columnCountMismatch();
SqlError insertListCount(bool valuesClause, bool moreColumns);
SqlError computedColumn(const std::string& column);
SqlError nullNotAllowed(const std::string& column, const std::string& table, const char* verb);
SqlError identityInsertOff(const std::string& table);
SqlError identityValueMissing(const std::string& table);
SqlError identityNeedsColumnList(const std::string& table);
SqlError noIdentityProperty(const std::string& table);
SqlError identityInsertAlreadyOn(const std::string& onTable, const std::string& requested);
SqlError identityUpdate(const std::string& column);
SqlError truncated();
SqlError conversionFailed(const std::string& sourceType, const std::string& value, const std::string& targetType);
SqlError conversionToNumeric(const std::string& sourceType, const std::string& targetType);
SqlError dateFromString();
SqlError smalldatetimeFromString();
SqlError moneyFromString();
SqlError guidFromString();
SqlError operandClash(const std::string& from, const std::string& to);
SqlError arithmeticOverflow(const std::string& targetType);
SqlError outOfRange(const std::string& from, const std::string& to);
SqlError databaseMissing(const std::string& name);
SqlError databaseExists(const std::string& name);
SqlError cannotDrop(const char* what, const std::string& name, int state, int severity);
SqlError tableExists(const std::string& name);
SqlError mustDeclare(const std::string& variable);
SqlError alreadyDeclared(const std::string& variable);
SqlError objectNotFound(const std::string& name);
SqlError duplicateKey(const std::string& table);
SqlError divideByZero();
SqlError notSupported(const std::string& what, int line);
SqlError nestedTooDeeply(int line);
SqlError outOfResources();
SqlError expressionTooComplex();
// A failure inside the stand-in itself, in SQL Server's words; none of its own text reaches the client.
SqlError internalFailure();
SqlError internalFailure(const std::exception& cause);
ServerMessage statementTerminated();
}  // namespace errors

}  // namespace standin::sql
