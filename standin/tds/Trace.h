// The request trace (--trace FILE): what every client sent, one record per
// line, appended and flushed at once so a test can read it while the server
// runs.
//
// A record is a list of fields separated by TAB. In every field a backslash
// is written as \\, TAB as \t, LF as \n and CR as \r, and a NULL value as the
// two characters \N, so records stay one per line. The first two fields are
// the session's spid and the record kind:
//   <spid> login <user> <database asked for> <application name>
//   <spid> batch <SQL text>
//   <spid> rpc <procedure> <statement> <declarations> then, per parameter
//          value, three fields: <name> <type> <value>
//   <spid> attention
//   <spid> transaction begin
//   <spid> transaction commit|rollback <"begin" when a new one starts, else empty>
// For sp_executesql, sp_prepexec and sp_prepare the statement and the
// declarations are the ones the client sent; for sp_execute they are those of
// the prepared handle; for other procedures both are empty and every
// parameter is listed. Text is UTF-8 after conversion from the wire; a type is
// written as SQL Server declares it ("varchar(10)", "nvarchar(max)", "int").
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Engine.h"

namespace standin::tds {

std::string escapeTraceField(const std::string& text);

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // Returns false when the file cannot be opened for appending.
    bool open(const std::string& path);
    bool enabled() const { return file_ != nullptr; }

    void login(int spid, const LoginRequest& login);
    void batch(int spid, const std::string& sql);
    void rpc(int spid, const std::string& procedure, const std::string& statement, const std::string& declarations,
             const std::vector<RpcParam>& values);
    void attention(int spid);
    void transaction(int spid, const std::string& request, bool beginNew);

private:
    void write(int spid, const std::vector<std::string>& fields);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace standin::tds
