#include "EngineHarness.h"

#include <cstdio>
#include <cstdlib>

#include "ColumnTypes.h"
#include "Convert.h"

namespace standin::test {

std::string showValue(const Value& value, const TypeInfo& type) {
    if (isNull(value)) return "NULL";
    char buf[64];
    switch (type.type) {
        case SqlType::Money:
        case SqlType::SmallMoney: {
            int64_t v = std::get<int64_t>(value);
            std::snprintf(buf, sizeof buf, "%s%lld.%04lld", v < 0 ? "-" : "", std::llabs(v) / 10000LL,
                          std::llabs(v) % 10000LL);
            return buf;
        }
        case SqlType::Decimal:
        case SqlType::Numeric: {
            auto v = static_cast<int64_t>(std::get<Decimal>(value).unscaled);
            std::string digits = std::to_string(std::llabs(v));
            if (type.scale > 0) {
                while (digits.size() <= type.scale) digits.insert(digits.begin(), '0');
                digits.insert(digits.end() - type.scale, '.');
            }
            return (v < 0 ? "-" : "") + digits;
        }
        case SqlType::Real:
        case SqlType::Float:
            std::snprintf(buf, sizeof buf, "%g", std::get<double>(value));
            return buf;
        case SqlType::DateTime:
        case SqlType::SmallDateTime:
        case SqlType::Date: {
            const auto& dt = std::get<DateTimeValue>(value);
            int64_t y;
            unsigned m, d;
            sql::civilFromDays(dt.days, y, m, d);
            int64_t ms = (static_cast<int64_t>(dt.ticks300) * 10 + 1) / 3;
            if (type.type == SqlType::Date) {
                std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
            } else {
                std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld",
                              static_cast<long long>(y), m, d, static_cast<long long>(ms / 3600000),
                              static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                              static_cast<long long>(ms % 1000));
            }
            return buf;
        }
        case SqlType::Binary:
        case SqlType::VarBinary:
        case SqlType::Image: {
            std::string out = "0x";
            for (uint8_t b : std::get<Bytes>(value)) {
                std::snprintf(buf, sizeof buf, "%02X", b);
                out += buf;
            }
            return out;
        }
        case SqlType::UniqueIdentifier:
            return sql::guidText(std::get<Guid>(value));
        default:
            if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
            if (auto* s = std::get_if<std::string>(&value)) return *s;
            return "?";
    }
}

std::vector<std::string> Recorded::rows() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("row ", 0) == 0) out.push_back(e.substr(4));
    return out;
}

std::vector<std::string> Recorded::errors() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.rfind("error ", 0) == 0 || e.rfind("info ", 0) == 0) out.push_back(e);
    return out;
}

std::string Recorded::firstError() const {
    for (const auto& e : events)
        if (e.rfind("error ", 0) == 0) return e;
    return "";
}

void RecordingSink::beginRows(const std::vector<Column>& columns) {
    columns_ = columns;
    std::string e = "columns ";
    for (size_t k = 0; k < columns.size(); ++k)
        e += (k ? ", " : "") + columns[k].name + ":" + storage::typeText(columns[k].type);
    out_.events.push_back(e);
}

void RecordingSink::row(const std::vector<Value>& values) {
    std::string e = "row ";
    for (size_t k = 0; k < values.size(); ++k) e += (k ? "|" : "") + showValue(values[k], columns_[k].type);
    out_.events.push_back(e);
}

void RecordingSink::statementDone(uint64_t rowCount, bool hasCount, bool error, bool inProc) {
    std::string e = inProc ? "doneinproc" : "done";
    if (error) e += " error";
    if (hasCount) e += " " + std::to_string(rowCount);
    out_.events.push_back(e);
}

void RecordingSink::message(const ServerMessage& m) {
    out_.messages.push_back(m);
    std::string kind = m.severity > 10 ? "error " : "info ";
    out_.events.push_back(kind + std::to_string(m.number) + "/" + std::to_string(m.state) + "/" +
                          std::to_string(m.severity) + " " + m.text);
}

void RecordingSink::databaseChanged(const std::string& newDatabase, const std::string& oldDatabase) {
    out_.events.push_back("database " + oldDatabase + " -> " + newDatabase);
}

TempDirectory::TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-sql-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

EngineHarness::EngineHarness() {
    engine_ = std::make_unique<sql::SqliteEngine>(directory_.path());
    session_ = openSession();
}

std::unique_ptr<Session> EngineHarness::openSession() {
    ServerMessage error;
    LoginRequest login;
    login.user = "sa";
    return engine_->openSession(login, [] {}, error);
}

Recorded EngineHarness::run(const std::string& sql) {
    Recorded out;
    RecordingSink sink(out);
    session_->executeBatch(sql, sink);
    return out;
}

Recorded EngineHarness::runParameterized(const std::string& statement, const std::string& declarations,
                                         const std::vector<std::string>& values) {
    Recorded out;
    RecordingSink sink(out);
    std::vector<RpcParam> params;
    for (const auto& v : values) {
        RpcParam p;
        p.type = storage::defaultTypeInfo(SqlType::NVarChar);
        p.type.length = 4000;
        p.value = v;
        params.push_back(p);
    }
    session_->executeParameterized(statement, declarations, params, sink);
    return out;
}

}  // namespace standin::test
