// The statements about databases and their files: CREATE DATABASE with its
// files, BACKUP DATABASE, RESTORE FILELISTONLY, RESTORE HEADERONLY,
// RESTORE DATABASE, and KILL.
// The file work and SQL Server's messages come from standin/files.
#include <cerrno>
#include <ctime>
#include <system_error>

#include "SqlSession.h"
#include "SqliteEngine.h"
#include "files/BackupOperations.h"
#include "files/CrashPoint.h"
#include "files/ServerMessages.h"

namespace standin::sql {

namespace {

std::chrono::steady_clock::time_point steadyNow() { return std::chrono::steady_clock::now(); }

files::Timestamp timestampOf(std::chrono::system_clock::time_point t) {
    return std::chrono::time_point_cast<std::chrono::microseconds>(t);
}

// The server's offset from UTC now, as its datetime values show local time.
std::chrono::minutes localUtcOffset() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::chrono::duration_cast<std::chrono::minutes>(std::chrono::seconds(local.tm_gmtoff));
}

files::DatabaseFile asFile(const storage::DatabaseFileRecord& f) {
    return {f.fileId, f.logicalName, f.log ? files::FileType::Log : files::FileType::Data, f.path, 0};
}

storage::DatabaseFileRecord asRecord(const files::DatabaseFile& f) {
    return {f.fileId, f.logicalName, f.type == files::FileType::Log, f.physicalPath};
}

// Every database with its files, as the file checks see them.
files::DatabaseList catalogue(storage::Master& master) {
    files::DatabaseList databases;
    for (const auto& record : master.list()) {
        files::DatabaseRecord db;
        db.dbid = record.dbid;
        db.name = record.name;
        for (const auto& f : master.files(record.dbid)) db.files.push_back(asFile(f));
        databases.add(std::move(db));
    }
    return databases;
}

}  // namespace

void SqlSession::failWith(std::vector<ServerMessage> messages) {
    for (size_t i = 0; i + 1 < messages.size(); ++i) {
        ServerMessage m = messages[i];
        m.line = statementLine_;
        sink_->message(m);
    }
    ServerMessage last = messages.back();
    last.line = statementLine_;
    throw SqlError(last, ErrorEffect::Statement, false);
}

void SqlSession::inform(const std::vector<ServerMessage>& messages) {
    for (ServerMessage m : messages) {
        m.line = statementLine_;
        sink_->message(m);
    }
}

void SqlSession::runCreateDatabase(const Statement& st) {
    if (tranCount_ > 0)
        throw SqlError::make(226, 6, 16, "CREATE DATABASE statement not allowed within multi-statement transaction.",
                             ErrorEffect::Statement);
    auto& master = engine_.master();
    if (master.find(st.name)) throw errors::databaseExists(st.name);
    std::vector<storage::DatabaseFileRecord> records;
    if (!st.database || st.database->files.empty()) {
        records = master.defaultFiles(st.name);
    } else {
        int fileId = 1;
        for (bool log : {false, true}) {
            for (const DatabaseFileClause& clause : st.database->files) {
                if (clause.log != log) continue;
                std::string logical = clause.logicalName;
                if (logical.empty()) logical = log ? st.name + "_log" : st.name;
                records.push_back({fileId++, logical, log, master.fileRoots().resolve(clause.fileName)});
            }
        }
        if (std::none_of(records.begin(), records.end(), [](const auto& f) { return f.log; })) {
            // Without LOG ON the log goes beside the primary data file.
            std::filesystem::path log = records.front().path;
            log.replace_extension();
            records.push_back({fileId, st.name + "_log", true, log.string() + "_log.ldf"});
        }
    }
    std::vector<files::DatabaseFile> planned;
    for (const auto& f : records) planned.push_back(asFile(f));
    const files::DatabaseList live = catalogue(master);
    std::vector<ServerMessage> refusal =
        files::checkNewDatabaseFiles(planned, files::RootedDiskProbe(master.fileRoots()), &live);
    if (!refusal.empty()) failWith(refusal);
    try {
        master.create(st.name, records);
    } catch (const std::system_error& e) {
        failWith({files::message::createFileFailed(records.back().path, e.code().value()), files::message::createDatabaseFailed()});
    } catch (const storage::SqliteError&) {
        failWith({files::message::createFileFailed(records.front().path, EACCES), files::message::createDatabaseFailed()});
    }
}

// SQL Server refuses BACKUP and RESTORE inside a transaction.
void SqlSession::refuseInTransaction(const char* statement) {
    if (tranCount_ > 0)
        failWith({files::message::notWithinTransaction(), files::message::terminatingAbnormally(statement)});
}

void SqlSession::runBackupDatabase(const Statement& st) {
    refuseInTransaction(files::kBackupDatabase);
    auto& master = engine_.master();
    auto record = master.find(st.name);
    if (!record)
        failWith({files::message::databaseDoesNotExist(st.name), files::message::terminatingAbnormally(files::kBackupDatabase)});
    files::DatabaseRecord db;
    db.dbid = record->dbid;
    db.name = record->name;
    for (const auto& f : master.files(record->dbid)) db.files.push_back(asFile(f));
    const std::string media = master.fileRoots().resolve(st.database->disk);
    std::vector<ServerMessage> refusal =
        files::checkBackupDevice(media, master.fileRoots(), catalogue(master), files::kBackupDatabase, true);
    if (!refusal.empty()) failWith(refusal);
    files::Outcome outcome = files::backUpDatabase(db, media,
                                             st.database->replaceMedia ? files::BackupWriteMode::Replace
                                                                       : files::BackupWriteMode::Append,
                                             timestampOf(master.currentTime()), steadyNow, &master.intents());
    if (!outcome.ok) failWith(outcome.messages);
    inform(outcome.messages);
}

void SqlSession::runRestoreFileList(const Statement& st) {
    refuseInTransaction(files::kRestoreFileList);
    auto& master = engine_.master();
    const std::string media = master.fileRoots().resolve(st.database->disk);
    std::vector<ServerMessage> refusal =
        files::checkBackupDevice(media, master.fileRoots(), catalogue(master), files::kRestoreFileList, false);
    if (!refusal.empty()) failWith(refusal);
    files::FileListOutcome outcome = files::listBackupFiles(media, st.database->fileNumber);
    if (!outcome.rows) failWith(outcome.messages);
    sink_->beginRows(outcome.rows->columns);
    // PhysicalName as the client names the file (a drive-letter path under --drive-map).
    for (auto row : outcome.rows->rows) {
        if (auto* physical = std::get_if<std::string>(&row[1])) *physical = master.fileRoots().drives().toClient(*physical);
        sink_->row(row);
    }
    sink_->statementDone(outcome.rows->rows.size(), true, false, inProc_);
}

void SqlSession::runRestoreHeaderOnly(const Statement& st) {
    refuseInTransaction(files::kRestoreHeaderOnly);
    files::FileListOutcome outcome = files::listBackupHeaders(st.database->disk, localUtcOffset());
    if (!outcome.rows) failWith(outcome.messages);
    sink_->beginRows(outcome.rows->columns);
    for (const auto& row : outcome.rows->rows) sink_->row(row);
    sink_->statementDone(outcome.rows->rows.size(), true, false, inProc_);
}

void SqlSession::runRestoreDatabase(const Statement& st) {
    refuseInTransaction(files::kRestoreDatabase);
    auto& master = engine_.master();
    const DatabaseClauses& clauses = *st.database;
    const std::string mediaPath = master.fileRoots().resolve(clauses.disk);
    files::DatabaseList databases = catalogue(master);
    std::vector<ServerMessage> refusal =
        files::checkBackupDevice(mediaPath, master.fileRoots(), databases, files::kRestoreDatabase, false);
    if (!refusal.empty()) failWith(refusal);
    std::optional<files::BackupMedia> media;
    const files::BackupSetInfo* set = nullptr;
    try {
        media.emplace(files::BackupMedia::open(mediaPath));
        set = &media->set(clauses.fileNumber);
    } catch (const files::BackupError& e) {
        failWith(files::backupFailureMessages(e, files::kRestoreDatabase, false));
    }

    const files::DatabaseRecord* existing = databases.find(st.name);
    files::RestoreRequest request;
    request.database = st.name;
    request.mediaPath = mediaPath;
    for (const auto& [logical, path] : clauses.moves)
        request.moves.push_back({logical, master.fileRoots().resolve(path)});
    request.replace = clauses.replace;
    request.usedByThisSession = existing && existing->dbid == dbid_;
    request.usedByOtherSessions = existing && engine_.databaseInUse(existing->dbid, spid_);
    files::RestorePlan plan =
        files::planRestore(request, *set, databases, files::RootedDiskProbe(master.fileRoots()));
    if (plan.refused()) failWith(plan.refusal);

    // This session lets go of the old files; the others do at their next
    // statement, as the generation changes.
    detachAll();
    if (existing && identityInsert_ && identityInsert_->dbid == existing->dbid) identityInsert_.reset();
    const std::string name = existing ? existing->name : st.name;
    files::Outcome outcome = files::restoreFiles(*media, clauses.fileNumber, plan, st.name, steadyNow,
                                                 {&master.intents(), existing ? existing->dbid : 0});
    if (!outcome.ok) failWith(outcome.messages);
    std::vector<storage::DatabaseFileRecord> records;
    for (const auto& f : plan.files) records.push_back(asRecord(f));
    master.restored(existing ? existing->dbid : 0, name, records);
    files::crashPoint("restore-catalogue-changed");
    master.intents().finish(outcome.intent);
    inform(outcome.messages);
}

namespace {
constexpr int64_t kMaxSpid = 32767;  // the largest session id SQL Server hands out
}  // namespace

void SqlSession::runKill(const Statement& st) {
    if (st.spid == spid_) failWith({files::message::cannotKillOwnProcess()});
    if (st.spid < 1 || st.spid > kMaxSpid) {
        // The number as written, whatever its size; the state is not documented.
        ServerMessage m;
        m.number = 6101;
        m.state = 1;
        m.severity = 16;
        m.text = "Process ID " + st.name + " is not a valid process ID. Choose a number between 1 and " +
                 std::to_string(kMaxSpid) + ".";
        failWith({m});
    }
    if (!engine_.killSession(static_cast<int>(st.spid)))
        failWith({files::message::notActiveProcess(static_cast<int>(st.spid))});
}

}  // namespace standin::sql
