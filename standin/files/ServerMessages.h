// SQL Server's messages about databases, their files, backups and sessions,
// with its numbers, severities, states and texts. States that public output
// does not show are assumed to be 1 (marked where so).
#pragma once

#include "BackupError.h"
#include "Engine.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace standin::files {

// The statement words of 3013 and 3014: "BACKUP DATABASE", "RESTORE DATABASE",
// "RESTORE FILELIST" (SQL Server says FILELIST, not FILELISTONLY).
inline constexpr const char* kBackupDatabase = "BACKUP DATABASE";
inline constexpr const char* kRestoreDatabase = "RESTORE DATABASE";
inline constexpr const char* kRestoreFileList = "RESTORE FILELIST";
inline constexpr const char* kRestoreHeaderOnly = "RESTORE HEADERONLY";

// SQL Server counts in pages of 8 KB; a partly used page counts whole.
uint64_t pagesOf(uint64_t bytes);

namespace message {

ServerMessage databaseDoesNotExist(const std::string& name);      // 911
ServerMessage changedDatabaseContext(const std::string& name);    // 5701
ServerMessage databaseAlreadyExists(const std::string& name);     // 1801
ServerMessage createDatabaseFailed();                             // 1802
ServerMessage fileAlreadyExists(const std::string& path);         // 5170
ServerMessage directoryLookupFailed(const std::string& path, int errnoValue);  // 5133
ServerMessage createFileFailed(const std::string& path, int errnoValue);       // 5123
ServerMessage cannotDropMissingDatabase(const std::string& name); // 3701
ServerMessage cannotDropDatabaseInUse(const std::string& name);   // 3702

// "Cannot open backup device": state 1 when creating it, 2 when opening it.
ServerMessage cannotOpenBackupDevice(const std::string& path, int errnoValue, bool creating);  // 3201
ServerMessage writeFailed(const std::string& path, int errnoValue);    // 3202
ServerMessage readFailed(const std::string& path, int errnoValue);     // 3203 (0: end of file)
ServerMessage mediaIncorrectlyFormed(const std::string& path);         // 3241
ServerMessage backupSetDamaged();                                      // 3189
ServerMessage cannotFindFileId(int position, const std::string& path); // 4038
ServerMessage terminatingAbnormally(const char* statement);            // 3013
ServerMessage notWithinTransaction();                                  // 3021

ServerMessage exclusiveAccessNotObtained();                                         // 3101
ServerMessage inUseByThisSession(const char* statementWord, const std::string& db); // 3102
ServerMessage logicalFileNotPartOfDatabase(const std::string& logical, const std::string& db);  // 3234
ServerMessage fileClaimedTwice(const std::string& path, const std::string& secondLogical, int secondId,
                               const std::string& firstLogical, int firstId);       // 3176
ServerMessage problemsPlanningRestore();                                            // 3119
ServerMessage backupOfOtherDatabase(const std::string& existing);                   // 3154
ServerMessage tailOfLogNotBackedUp(const std::string& db);                          // 3159
ServerMessage fileCannotBeRestoredTo(const std::string& logical, const std::string& path);  // 3156

ServerMessage processedPages(uint64_t pages, const std::string& db, const std::string& logical, int position);  // 4035
ServerMessage successfullyProcessed(const char* statement, uint64_t pages, std::chrono::nanoseconds elapsed);   // 3014

ServerMessage cannotKillOwnProcess();      // 6104
ServerMessage notActiveProcess(int spid);  // 6106
ServerMessage onlyUserProcesses();         // 6107

}  // namespace message

// The messages SQL Server sends for a backup file that failed, ending in
// 3013 for `statement`. `creating` says whether the statement writes the
// backup file (BACKUP) or reads it (RESTORE).
std::vector<ServerMessage> backupFailureMessages(const BackupError& error, const char* statement, bool creating);

}  // namespace standin::files
