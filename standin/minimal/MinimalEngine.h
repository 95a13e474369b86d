// A stand-in SQL engine that knows just enough T-SQL to exercise the wire
// protocol: SELECT of literals and parameters with aliases, SET of session
// options (accepted, without effect), USE master, and EXEC sp_executesql with
// literal arguments. Anything else is SQL Server's syntax error 102.
#pragma once

#include <filesystem>

#include "Engine.h"

namespace standin::minimal {

class MinimalEngine final : public Engine {
public:
    // The data directory is accepted for the same call shape as the real
    // engine; nothing is stored.
    explicit MinimalEngine(std::filesystem::path dataDirectory = {}) : dataDirectory_(std::move(dataDirectory)) {}

    std::unique_ptr<Session> openSession(const LoginRequest& login, std::function<void()> kill,
                                         ServerMessage& error) override;

private:
    std::filesystem::path dataDirectory_;
};

}  // namespace standin::minimal
