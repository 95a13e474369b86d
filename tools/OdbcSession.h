// A small direct ODBC client for the fixture builder: one connection, batches
// sent as they are, every result drained, every diagnostic record kept.
#pragma once

#include "CanonicalText.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

// A failure reported by the driver or the server, with all its diagnostic
// records as "[SQLSTATE] (native) text" lines.
class OdbcError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class OdbcSession {
public:
    explicit OdbcSession(const std::string& connectionString);
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // Sends one batch and reads all its results; informational messages go to
    // `onMessage` when given. Throws OdbcError on any error in the batch.
    void Execute(const std::string& batch, const std::function<void(const std::string&)>& onMessage = {});

    // Sends one query and returns the rows of its first result as UTF-8 text;
    // NULL reads as the empty text.
    std::vector<std::vector<std::string>> Query(const std::string& query);

    // Sends one query and returns the rows of its first result in the
    // canonical text forms of CanonicalText.h, each column read by the type
    // code given for it (syscolumns.xtype), NULL as std::nullopt.
    std::vector<std::vector<Cell>> QueryCanonical(const std::string& query, const std::vector<int>& typeCodes);

private:
    void* environment_ = nullptr;
    void* connection_ = nullptr;
};

}  // namespace fixtures
