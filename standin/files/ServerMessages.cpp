#include "ServerMessages.h"

#include "OsError.h"

#include <cstdio>

namespace standin::files {
namespace {

constexpr uint64_t kPageSize = 8192;

ServerMessage error(int32_t number, uint8_t state, std::string text, uint8_t severity = 16)
{
    ServerMessage m;
    m.number = number;
    m.state = state;
    m.severity = severity;
    m.text = std::move(text);
    return m;
}

// Severity 10 messages travel as INFO; the protocol side sends them as class 0.
ServerMessage info(int32_t number, uint8_t state, std::string text) { return error(number, state, std::move(text), 10); }

std::string os(int errnoValue, const std::string& path) { return osErrorText(errnoValue, path); }

}  // namespace

uint64_t pagesOf(uint64_t bytes) { return bytes / kPageSize + (bytes % kPageSize != 0 ? 1 : 0); }

namespace message {

ServerMessage databaseDoesNotExist(const std::string& name)
{
    return error(911, 1, "Database '" + name + "' does not exist. Make sure that the name is entered correctly.");
}

ServerMessage changedDatabaseContext(const std::string& name)
{
    return info(5701, 1, "Changed database context to '" + name + "'.");
}

ServerMessage databaseAlreadyExists(const std::string& name)
{
    return error(1801, 3, "Database '" + name + "' already exists. Choose a different database name.");
}

ServerMessage createDatabaseFailed()
{
    return error(1802, 1, "CREATE DATABASE failed. Some file names listed could not be created. Check related errors.");
}

ServerMessage fileAlreadyExists(const std::string& path)
{
    // State 1 assumed.
    return error(5170, 1,
                 "Cannot create file '" + path +
                     "' because it already exists. Change the file path or the file name, and retry the operation.");
}

ServerMessage directoryLookupFailed(const std::string& path, int errnoValue)
{
    return error(5133, 1,
                 "Directory lookup for the file \"" + path + "\" failed with the operating system error " +
                     os(errnoValue, path) + ".");
}

ServerMessage createFileFailed(const std::string& path, int errnoValue)
{
    return error(5123, 1,
                 "CREATE FILE encountered operating system error " + os(errnoValue, path) +
                     " while attempting to open or create the physical file '" + path + "'.");
}

ServerMessage cannotDropMissingDatabase(const std::string& name)
{
    // State 1 assumed; severity 11 as documented.
    return error(3701, 1,
                 "Cannot drop the database '" + name + "', because it does not exist or you do not have permission.",
                 11);
}

ServerMessage cannotDropDatabaseInUse(const std::string& name)
{
    return error(3702, 4, "Cannot drop database \"" + name + "\" because it is currently in use.");
}

ServerMessage cannotOpenBackupDevice(const std::string& path, int errnoValue, bool creating)
{
    return error(3201, creating ? 1 : 2,
                 "Cannot open backup device '" + path + "'. Operating system error " + os(errnoValue, path) + ".");
}

ServerMessage writeFailed(const std::string& path, int errnoValue)
{
    return error(3202, 1, "Write on \"" + path + "\" failed: " + os(errnoValue, path));
}

ServerMessage readFailed(const std::string& path, int errnoValue)
{
    return error(3203, 1, "Read on \"" + path + "\" failed: " + (errnoValue ? os(errnoValue, path) : endOfFileErrorText()));
}

ServerMessage mediaIncorrectlyFormed(const std::string& path)
{
    return error(3241, 1,
                 "The media family on device '" + path +
                     "' is incorrectly formed. SQL Server cannot process this media family.");
}

ServerMessage backupSetDamaged() { return error(3189, 1, "Damage to the backup set was detected."); }

ServerMessage cannotFindFileId(int position, const std::string& path)
{
    return error(4038, 1, "Cannot find file ID " + std::to_string(position) + " on device '" + path + "'.");
}

ServerMessage terminatingAbnormally(const char* statement)
{
    return error(3013, 1, std::string(statement) + " is terminating abnormally.");
}

ServerMessage notWithinTransaction()
{
    return error(3021, 1, "Cannot perform a backup or restore operation within a transaction.");
}

ServerMessage exclusiveAccessNotObtained()
{
    return error(3101, 1, "Exclusive access could not be obtained because the database is in use.");
}

ServerMessage inUseByThisSession(const char* statementWord, const std::string& db)
{
    return error(3102, 1,
                 std::string(statementWord) + " cannot process database '" + db +
                     "' because it is in use by this session. It is recommended that the master database be used "
                     "when performing this operation.");
}

ServerMessage logicalFileNotPartOfDatabase(const std::string& logical, const std::string& db)
{
    return error(3234, 2,
                 "Logical file '" + logical + "' is not part of database '" + db +
                     "'. Use RESTORE FILELISTONLY to list the logical file names.");
}

ServerMessage fileClaimedTwice(const std::string& path, const std::string& secondLogical, int secondId,
                               const std::string& firstLogical, int firstId)
{
    return error(3176, 1,
                 "File '" + path + "' is claimed by '" + secondLogical + "'(" + std::to_string(secondId) + ") and '" +
                     firstLogical + "'(" + std::to_string(firstId) +
                     "). The WITH MOVE clause can be used to relocate one or more files.");
}

ServerMessage problemsPlanningRestore()
{
    return error(3119, 1,
                 "Problems were identified while planning for the RESTORE statement. Previous messages provide "
                 "details.");
}

ServerMessage backupOfOtherDatabase(const std::string& existing)
{
    return error(3154, 4, "The backup set holds a backup of a database other than the existing '" + existing +
                              "' database.");
}

ServerMessage tailOfLogNotBackedUp(const std::string& db)
{
    return error(3159, 1,
                 "The tail of the log for the database \"" + db +
                     "\" has not been backed up. Use BACKUP LOG WITH NORECOVERY to backup the log if it contains "
                     "work you do not want to lose. Use the WITH REPLACE or WITH STOPAT clause of the RESTORE "
                     "statement to just overwrite the contents of the log.");
}

ServerMessage fileCannotBeRestoredTo(const std::string& logical, const std::string& path)
{
    return error(3156, 3,
                 "File '" + logical + "' cannot be restored to '" + path +
                     "'. Use WITH MOVE to identify a valid location for the file.");
}

ServerMessage processedPages(uint64_t pages, const std::string& db, const std::string& logical, int position)
{
    return info(4035, 1,
                "Processed " + std::to_string(pages) + " pages for database '" + db + "', file '" + logical +
                    "' on file " + std::to_string(position) + ".");
}

ServerMessage successfullyProcessed(const char* statement, uint64_t pages, std::chrono::nanoseconds elapsed)
{
    // Whole milliseconds, at least one, so that the rate stays finite.
    const auto ms = std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    const uint64_t bytes = pages * kPageSize;
    // MB/sec in thousandths: bytes / 2^20 / (ms / 1000) * 1000.
    const auto rate = static_cast<uint64_t>(static_cast<long double>(bytes) * 1000.0L * 1000.0L /
                                            (static_cast<long double>(ms) * 1048576.0L));
    char text[256];
    std::snprintf(text, sizeof text, "%s successfully processed %llu pages in %lld.%03lld seconds (%llu.%03llu MB/sec).",
                  statement, static_cast<unsigned long long>(pages), static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000), static_cast<unsigned long long>(rate / 1000),
                  static_cast<unsigned long long>(rate % 1000));
    return info(3014, 1, text);
}

ServerMessage cannotKillOwnProcess() { return error(6104, 1, "Cannot use KILL to kill your own process."); }

ServerMessage notActiveProcess(int spid)
{
    return error(6106, 2, "Process ID " + std::to_string(spid) + " is not an active process ID.");
}

ServerMessage onlyUserProcesses() { return error(6107, 1, "Only user processes can be killed.", 14); }

}  // namespace message

std::vector<ServerMessage> backupFailureMessages(const BackupError& e, const char* statement, bool creating)
{
    using Kind = BackupError::Kind;
    const std::string path = e.path().string();
    std::vector<ServerMessage> out;
    switch (e.kind()) {
    case Kind::CannotOpenMedia: out.push_back(message::cannotOpenBackupDevice(path, e.osError(), creating)); break;
    case Kind::CannotWriteMedia: out.push_back(message::writeFailed(path, e.osError())); break;
    case Kind::CannotReadMedia: out.push_back(message::readFailed(path, e.osError())); break;
    case Kind::Truncated: out.push_back(message::readFailed(path, 0)); break;
    case Kind::NotBackupMedia:
    case Kind::UnsupportedVersion: out.push_back(message::mediaIncorrectlyFormed(path)); break;
    case Kind::Damaged: out.push_back(message::mediaIncorrectlyFormed(path)); break;
    case Kind::ContentDamaged: out.push_back(message::backupSetDamaged()); break;
    case Kind::NoSuchSet: out.push_back(message::cannotFindFileId(e.position(), path)); break;
    case Kind::CannotReadSource: out.push_back(message::readFailed(path, e.osError())); break;
    case Kind::CannotWriteTarget: out.push_back(message::writeFailed(path, e.osError())); break;
    }
    out.push_back(message::terminatingAbnormally(statement));
    return out;
}

}  // namespace standin::files
