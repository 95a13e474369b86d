#include "db/Parameters.h"

#include "db/Errors.h"
#include "db/Text.h"

namespace db {

namespace {

bool IsQuote(char c)
{
    return c == '\'' || c == '"' || c == '`';
}

bool IsNameDelimiter(char c)
{
    return c == ' ' || c == ',' || c == ';' || c == ')' || c == '\r' || c == '\n';
}

}  // namespace

void TParameter::SetValue(std::string_view text)
{
    if (DataType == TFieldType::Unknown)
        DataType = TFieldType::String;
    value_ = std::string(text);
    GrowSize(text.empty() ? -1 : Utf16Length(text));
}

void TParameter::SetNull()
{
    value_.reset();
    GrowSize(-1);
}

void TParameter::GrowSize(std::int32_t newLength)
{
    if (!IsTextOrBinaryKind(DataType))
        return;
    if (Size == 0 || Size < newLength)
        Size = newLength;
}

TParameter* TParameters::FindParameter(std::string_view name)
{
    for (auto& parameter : items_)
        if (SameTextIgnoringAsciiCase(parameter.Name, name))
            return &parameter;
    return nullptr;
}

TParameter& TParameters::ParameterByName(std::string_view name)
{
    if (TParameter* parameter = FindParameter(name))
        return *parameter;
    throw EDatabaseError::ForObject(ownerName_, texts::ParameterNotFound(name));
}

TParameterScan ScanParameters(std::string_view text, bool buildList)
{
    TParameterScan scan;
    scan.TextToSend.reserve(text.size());
    bool inLiteral = false;
    std::size_t pos = 0;
    // UTF-8 multi-byte sequences hold no ASCII byte, so no byte needs to be skipped here.
    while (pos < text.size()) {
        const char c = text[pos];
        const bool nextIsColon = pos + 1 < text.size() && text[pos + 1] == ':';
        if (c == ':' && !inLiteral && !nextIsColon) {
            const std::size_t nameStart = pos + 1;
            std::size_t nameEnd = nameStart;
            while (nameEnd < text.size()) {
                const char n = text[nameEnd];
                if (IsQuote(n))
                    inLiteral = !inLiteral;
                else if (!inLiteral && IsNameDelimiter(n))
                    break;
                ++nameEnd;
            }
            std::string name(text.substr(nameStart, nameEnd - nameStart));
            if (!name.empty() && IsQuote(name.front())) {
                name.erase(0, 1);
                if (!name.empty() && IsQuote(name.back()))
                    name.pop_back();
            }
            if (buildList)
                scan.Parameters.emplace_back(std::move(name));
            scan.TextToSend += '?';
            // The delimiter that ended the name is copied and not looked at again.
            if (nameEnd < text.size()) {
                scan.TextToSend += text[nameEnd];
                ++nameEnd;
            }
            pos = nameEnd;
            continue;
        }
        if (c == ':' && !inLiteral && nextIsColon) {
            scan.TextToSend += ':';
            pos += 2;
            continue;
        }
        if (IsQuote(c))
            inLiteral = !inLiteral;
        scan.TextToSend += c;
        ++pos;
    }
    return scan;
}

}  // namespace db
