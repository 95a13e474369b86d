#include "db/Errors.h"

#include <cstdio>

namespace db {

EDatabaseError EDatabaseError::ForObject(std::string_view objectName, std::string_view text)
{
    std::string message;
    message.reserve(objectName.size() + 2 + text.size());
    message.append(objectName).append(": ").append(text);
    return EDatabaseError(std::move(message));
}

namespace texts {

std::string MissingProperty(std::string_view property)
{
    return "Missing " + std::string(property) + " property";
}

std::string FieldNotFound(std::string_view fieldName)
{
    return "Field '" + std::string(fieldName) + "' not found";
}

std::string TypeMismatch(std::string_view fieldName, std::string_view expecting, std::string_view actual)
{
    return "Type mismatch for field '" + std::string(fieldName) + "', expecting: " + std::string(expecting) +
           " actual: " + std::string(actual);
}

std::string SizeMismatch(std::string_view fieldName, int expecting, int actual)
{
    return "Size mismatch for field '" + std::string(fieldName) + "', expecting: " + std::to_string(expecting) +
           " actual: " + std::to_string(actual);
}

std::string ParameterNotFound(std::string_view name)
{
    return "Parameter '" + std::string(name) + "' not found";
}

}  // namespace texts

std::string TrimClientMessage(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        const auto c = static_cast<unsigned char>(text[end - 1]);
        if (c > 32 && c != '.')
            break;
        --end;
    }
    return std::string(text.substr(0, end));
}

std::string StripDriverPrefix(std::string_view text)
{
    // Drivers put one bracketed group per layer in front of the text. "[SQL Server]" is the
    // last group before a server's own message, so nothing after it is touched even when
    // that message itself begins with a bracket.
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == '[') {
        const std::size_t close = text.find(']', pos + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view group = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (group == "SQL Server")
            break;
    }
    return std::string(text.substr(pos));
}

std::string OleErrorText(std::uint32_t code)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "OLE error %.8X", static_cast<unsigned>(code));
    return buffer;
}

namespace {

bool IsInformational(const TDiagnosticRecord& record)
{
    return record.SqlState.rfind("01", 0) == 0;
}

}  // namespace

std::string ClientErrorMessage(const std::vector<TDiagnosticRecord>& records, std::uint32_t code)
{
    bool anyError = false;
    for (const auto& record : records)
        anyError = anyError || !IsInformational(record);

    std::string message;
    bool first = true;
    for (const auto& record : records) {
        if (anyError && IsInformational(record))
            continue;
        // After the first record, only the server's own messages (they carry its error number)
        // add something; a driver's closing summary such as "Unable to connect to data source" does not.
        if (!first && record.NativeError == 0)
            continue;
        std::string text = StripDriverPrefix(record.Text);
        // Inner texts keep their own final period; only blanks and line ends go.
        while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
            text.pop_back();
        if (text.empty())
            continue;
        first = false;
        if (!message.empty())
            message += '\n';
        message += text;
    }
    message = TrimClientMessage(message);
    if (message.empty())
        return OleErrorText(code);
    return message;
}

}  // namespace db
