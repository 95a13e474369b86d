// The order in which the fixture databases are built on a server and backed
// up, as a sequence of batches handed to whatever sends them.
#pragma once

#include "Fixture.h"

#include <functional>
#include <string>

namespace fixtures {

struct BuildSettings {
    std::string schemaDatabase = "VaviNewSchema";
    std::string customerDatabase = "Vavi";
    // Where the server writes the data, log and backup files; ends with the path separator.
    std::string directory;
    // Leave both databases on the server after the backups.
    bool keepDatabases = false;
};

inline constexpr const char* kSchemaBackupFileName = "BackupVavi.bqz";

std::string SchemaBackupPath(const BuildSettings& settings);
std::string CustomerBackupPath(const BuildSettings& settings);

struct BuildSteps {
    // Sends one batch; throws on failure.
    std::function<void(const std::string& batch)> execute;
    // One line about what is being done.
    std::function<void(const std::string& line)> progress;
};

// Builds the new-schema database and backs it up as BackupVavi.bqz, then the
// customer database with its rows, backed up as <customer database>.bqz.
void BuildFixtureDatabases(const Fixture& fixture, const BuildSettings& settings, const BuildSteps& steps);

}  // namespace fixtures
