#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// Common base of the errors the access layer raises; the error display shows `Message`.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// One diagnostic record as the client reported it, prefix and all.
struct TDiagnosticRecord {
    std::string SqlState;
    std::int32_t NativeError = 0;
    std::string Text;
};

// An error reported by the database client or by the server through it.
class EOleException : public Exception {
public:
    EOleException(std::string message, std::int32_t errorCode, std::vector<TDiagnosticRecord> records = {})
        : Exception(std::move(message)), ErrorCode(errorCode), Records(std::move(records)) {}

    std::int32_t ErrorCode;
    std::vector<TDiagnosticRecord> Records;
};

// An error raised by the access layer itself; its message names the object it concerns.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;

    // "%s: %s" filled with the object's name and the text.
    static EDatabaseError ForObject(std::string_view objectName, std::string_view text);
};

// The layer's own texts, filled as their formats say.
namespace texts {
std::string MissingProperty(std::string_view property);  // "Missing %s property"
inline constexpr std::string_view NoResultSet = "CommandText does not return a result set";
std::string FieldNotFound(std::string_view fieldName);      // "Field '%s' not found"
std::string TypeMismatch(std::string_view fieldName, std::string_view expecting, std::string_view actual);
std::string SizeMismatch(std::string_view fieldName, int expecting, int actual);
inline constexpr std::string_view ClosedDataset = "Cannot perform this operation on a closed dataset";
std::string ParameterNotFound(std::string_view name);       // "Parameter '%s' not found"
}  // namespace texts

// Trailing characters of code 32 or less and trailing periods removed, repeatedly.
std::string TrimClientMessage(std::string_view text);

// The driver's bracketed prefixes ("[FreeTDS][SQL Server]", "[unixODBC][Driver Manager]") removed.
std::string StripDriverPrefix(std::string_view text);

// "OLE error %.8x": the code as eight upper-case hexadecimal digits.
std::string OleErrorText(std::uint32_t code);

// The message of an EOleException built from every diagnostic record of a failed call.
// Informational records are left out when an error record is present; after the first
// record only those carrying a native error number count. Their texts are joined by line
// breaks. No usable text gives the "OLE error" text.
std::string ClientErrorMessage(const std::vector<TDiagnosticRecord>& records, std::uint32_t code);

}  // namespace db
