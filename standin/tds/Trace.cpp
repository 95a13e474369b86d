#include "Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include "TypeCodec.h"

namespace standin::tds {
namespace {

const std::string kNullField = "\\N";

}  // namespace

std::string escapeTraceField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

bool Trace::open(const std::string& path) {
    // It holds every statement and parameter value: the owner's eyes only.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    file_ = ::fdopen(fd, "a");
    if (!file_) ::close(fd);
    return file_ != nullptr;
}

void Trace::write(int spid, const std::vector<std::string>& fields) {
    if (!file_) return;
    std::string line = std::to_string(spid);
    for (const auto& field : fields) {
        line += '\t';
        line += field;
    }
    line += '\n';
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

void Trace::login(int spid, const LoginRequest& login) {
    if (!file_) return;
    write(spid, {"login", escapeTraceField(login.user), escapeTraceField(login.database),
                 escapeTraceField(login.programName)});
}

void Trace::batch(int spid, const std::string& sql) {
    if (!file_) return;
    write(spid, {"batch", escapeTraceField(sql)});
}

void Trace::rpc(int spid, const std::string& procedure, const std::string& statement, const std::string& declarations,
                const std::vector<RpcParam>& values) {
    if (!file_) return;
    std::vector<std::string> fields = {"rpc", escapeTraceField(procedure), escapeTraceField(statement),
                                       escapeTraceField(declarations)};
    for (const auto& param : values) {
        fields.push_back(escapeTraceField(param.name));
        fields.push_back(typeName(param.type));
        fields.push_back(isNull(param.value) ? kNullField : escapeTraceField(formatValue(param.type, param.value)));
    }
    write(spid, fields);
}

void Trace::attention(int spid) {
    if (!file_) return;
    write(spid, {"attention"});
}

void Trace::transaction(int spid, const std::string& request, bool beginNew) {
    if (!file_) return;
    if (request == "begin") write(spid, {"transaction", request});
    else write(spid, {"transaction", request, beginNew ? "begin" : ""});
}

}  // namespace standin::tds
