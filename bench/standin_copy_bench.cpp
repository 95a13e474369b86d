// The copy statement the utility sends (identity insert on, ISNULL column
// expressions, one INSERT ... SELECT from one database into another), run
// through the stand-in's engine, beside SQLite's own INSERT ... SELECT between
// two attached files holding the same rows. Each measured copy runs in a child
// process of its own so that its peak memory is its own; through the real
// client, the peak memory shown is the server's.
//
//   standin_copy_bench [ROWS ...]        (default: 100000 1000000)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#ifdef STANDIN_EXECUTABLE
#include <sql.h>
#include <sqlext.h>
#endif

#include "Engine.h"
#include "SqliteEngine.h"
#include "Sqlite.h"

namespace {

using standin::ResultSink;

class CountingSink : public ResultSink {
public:
    void beginRows(const std::vector<standin::Column>&) override {}
    void row(const std::vector<standin::Value>&) override {}
    void statementDone(uint64_t rowCount, bool hasCount, bool error, bool) override {
        if (hasCount) rows += rowCount;
        failed = failed || error;
    }
    void message(const standin::ServerMessage& m) override { std::cerr << m.number << " " << m.text << "\n"; }
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelRequested() const override { return false; }
    uint64_t rows = 0;
    bool failed = false;
};

const char* kColumns =
    "(Id int identity(1,1) not null, Qty int, Name nvarchar(50), Note nvarchar(100), Price money, Cost money,"
    " Created datetime, Changed datetime, Active bit, Ref uniqueidentifier)";

// The statement as the utility builds it for this table.
const char* kCopy =
    "Set Identity_Insert Dst.dbo.Item on\r\n"
    " Insert Into Dst.dbo.Item(\r\n"
    "[Id],[Qty],[Name],[Note],[Price],[Cost],[Created],[Changed],[Active],[Ref]\r\n"
    ")\r\n"
    " Select \r\n"
    "isnull([Id], 0 ),isnull([Qty], 0 ),isnull([Name], '' ),isnull([Note], '' ),isnull([Price], 0 ),"
    "isnull([Cost], 0 ),[Created],[Changed],isnull([Active], 0 ),"
    "isnull([Ref], '00000000-0000-0000-0000-000000000000' )\r\n"
    " From Src.dbo.Item\r\n"
    "Set Identity_Insert Dst.dbo.Item off";

std::unique_ptr<standin::Session> open(standin::sql::SqliteEngine& engine) {
    standin::ServerMessage error;
    return engine.openSession(standin::LoginRequest{}, [] {}, error);
}

void run(standin::Session& session, const std::string& sql) {
    CountingSink sink;
    session.executeBatch(sql, sink);
    if (sink.failed) {
        std::cerr << "failed: " << sql << "\n";
        std::exit(1);
    }
}

// Fills Src.dbo.Item with `rows` rows, a third of the nullable values NULL, and
// the reference files with the same rows.
void prepare(const std::filesystem::path& dir, long rows) {
    standin::sql::SqliteEngine engine(dir / "standin");
    auto session = open(engine);
    run(*session, std::string("create database Src; create database Dst; create table Src.dbo.Item ") + kColumns +
                      "; create table Dst.dbo.Item " + kColumns);
    run(*session, "insert into Src.dbo.Item (Qty) values (1)");
    for (long have = 1; have < rows; have *= 2) {
        run(*session, "insert into Src.dbo.Item (Qty) select top " + std::to_string(std::min(have, rows - have)) +
                          " Qty from Src.dbo.Item");
    }
    run(*session,
        "update Src.dbo.Item set"
        " Qty = case when Id % 3 = 0 then null else Id end,"
        " Name = case when Id % 3 = 1 then null else N'name ' + cast(Id as nvarchar(20)) end,"
        " Note = case when Id % 3 = 2 then null else N'a somewhat longer note for row ' + cast(Id as nvarchar(20)) end,"
        " Price = case when Id % 3 = 0 then null else Id * 1.25 end,"
        " Cost = case when Id % 3 = 1 then null else Id * 0.5 end,"
        " Created = case when Id % 3 = 2 then null else cast(Id % 40000 as datetime) end,"
        " Changed = case when Id % 3 = 0 then null else getdate() end,"
        " Active = case when Id % 3 = 1 then null else Id % 2 end,"
        " Ref = case when Id % 3 = 2 then null else newid() end");
    // The reference: the same stored rows in two plain SQLite files.
    standin::storage::Connection ref((dir / "ref_src.db").string());
    ref.exec("PRAGMA journal_mode=WAL");
    std::string plain = "(Id INTEGER NOT NULL, Qty INTEGER, Name TEXT, Note TEXT, Price INTEGER, Cost INTEGER,"
                        " Created INTEGER, Changed INTEGER, Active INTEGER, Ref TEXT)";
    ref.exec("CREATE TABLE Item " + plain);
    auto record = engine.master().find("Src");
    ref.exec("ATTACH DATABASE '" + record->dataPath + "' AS s");
    ref.exec("INSERT INTO Item SELECT Id, Qty, Name, Note, Price, Cost, Created, Changed, Active, Ref FROM s.Item");
    ref.exec("DETACH DATABASE s");
    standin::storage::Connection dst((dir / "ref_dst.db").string());
    dst.exec("PRAGMA journal_mode=WAL");
    dst.exec("CREATE TABLE Item " + plain);
}

double copyThroughEngine(const std::filesystem::path& dir) {
    standin::sql::SqliteEngine engine(dir / "standin");
    auto session = open(engine);
    run(*session, "delete from Dst.dbo.Item");
    auto start = std::chrono::steady_clock::now();
    CountingSink sink;
    session->executeBatch(kCopy, sink);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (sink.failed) std::exit(1);
    auto check = open(engine);
    CountingSink counted;
    check->executeBatch("select * from Dst.dbo.Item", counted);
    if (counted.rows != sink.rows) {
        std::cerr << "copied " << sink.rows << " rows, target holds " << counted.rows << "\n";
        std::exit(1);
    }
    return seconds;
}

// SQLite's INSERT ... SELECT with the same NULL replacements written as coalesce(): what SQLite itself
// takes once values are decoded and re-encoded rather than copied record by record.
const char* kSqliteWithExpressions =
    "INSERT INTO dst.Item (Id, Qty, Name, Note, Price, Cost, Created, Changed, Active, Ref) SELECT coalesce(Id, 0),"
    " coalesce(Qty, 0), coalesce(Name, ''), coalesce(Note, ''), coalesce(Price, 0), coalesce(Cost, 0), Created,"
    " Changed, coalesce(Active, 0), coalesce(Ref, '00000000-0000-0000-0000-000000000000') FROM src.Item";

double copyWithSqlite(const std::filesystem::path& dir, bool expressions) {
    standin::storage::Connection db(":memory:");
    db.exec("ATTACH DATABASE '" + (dir / "ref_src.db").string() + "' AS src");
    db.exec("ATTACH DATABASE '" + (dir / "ref_dst.db").string() + "' AS dst");
    db.exec("DELETE FROM dst.Item");
    auto start = std::chrono::steady_clock::now();
    db.exec("BEGIN IMMEDIATE");
    db.exec(expressions ? kSqliteWithExpressions : "INSERT INTO dst.Item SELECT * FROM src.Item");
    db.exec("COMMIT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef STANDIN_EXECUTABLE
// The same copy sent by unixODBC with FreeTDS to sqlserver-standin serving the prepared
// data directory. Prints the seconds and the server's peak memory in KiB.
void copyThroughClient(const std::filesystem::path& dir) {
    int out[2];
    if (pipe(out) != 0) std::exit(1);
    pid_t server = fork();
    if (server == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, STDERR_FILENO);
        std::string data = (dir / "standin").string();
        execl(STANDIN_EXECUTABLE, STANDIN_EXECUTABLE, "--port", "0", "--bind", "127.0.0.1", "--data", data.c_str(),
              "--sa-password", "Bench#Pw1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string banner;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') banner += c;
    std::string port = banner.substr(banner.rfind(':') + 1);
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string connection = "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + port +
                             ";UID=sa;PWD=Bench#Pw1;DATABASE=master;TDS_Version=7.4;ClientCharset=UTF-8";
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT))) {
        std::cerr << "cannot connect: " << banner << "\n";
        kill(server, SIGTERM);
        std::exit(1);
    }
    auto execute = [&](const char* sql) {
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
        while (rc != SQL_NO_DATA && rc != SQL_ERROR) rc = SQLMoreResults(stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (rc == SQL_ERROR) {
            std::cerr << "failed: " << sql << "\n";
            std::exit(1);
        }
    };
    execute("delete from Dst.dbo.Item");
    auto start = std::chrono::steady_clock::now();
    execute(kCopy);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    kill(server, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(server, &status, 0, &usage);
    std::printf("%.6f %ld", seconds, usage.ru_maxrss);
}
#endif

struct ChildResult {
    double seconds = 0;
    long peakKiB = 0;
};

ChildResult runChild(const char* self, const std::vector<std::string>& args) {
    int pipeFd[2];
    if (pipe(pipeFd) != 0) std::exit(1);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        close(pipeFd[0]);
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "child failed: " << args[0] << "\n";
        std::exit(1);
    }
    ChildResult result{out.empty() ? 0 : std::stod(out), usage.ru_maxrss};
    // A child that measured another process says whose memory counts.
    auto blank = out.find(' ');
    if (blank != std::string::npos) result.peakKiB = std::stol(out.substr(blank + 1));
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--prepare") {
        prepare(argv[2], std::atol(argv[3]));
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--engine") {
        std::printf("%.6f", copyThroughEngine(argv[2]));
        return 0;
    }
#ifdef STANDIN_EXECUTABLE
    if (argc >= 3 && std::string(argv[1]) == "--client") {
        copyThroughClient(argv[2]);
        return 0;
    }
#endif
    if (argc >= 3 && std::string(argv[1]) == "--sqlite") {
        std::printf("%.6f", copyWithSqlite(argv[2], false));
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--sqlite-expressions") {
        std::printf("%.6f", copyWithSqlite(argv[2], true));
        return 0;
    }
    std::vector<long> counts;
    for (int k = 1; k < argc; ++k) counts.push_back(std::atol(argv[k]));
    if (counts.empty()) counts = {100000, 1000000};
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf("%10s  %-28s %10s %12s %12s\n", "rows", "copy", "seconds", "rows/s", "peak KiB");
    for (long rows : counts) {
        std::string pattern = (std::filesystem::temp_directory_path() / "standin-bench-XXXXXX").string();
        std::filesystem::path dir = mkdtemp(pattern.data());
        runChild(self.c_str(), {"--prepare", dir.string(), std::to_string(rows)});
        // The machine is shared: each copy runs three times into an emptied target, the best time counts.
        ChildResult engine{1e9, 0}, sqlite{1e9, 0}, expressions{1e9, 0};
        [[maybe_unused]] ChildResult client{1e9, 0};
        auto best = [](ChildResult& acc, const ChildResult& r) {
            acc = {std::min(acc.seconds, r.seconds), std::max(acc.peakKiB, r.peakKiB)};
        };
        for (int round = 0; round < 3; ++round) {
            best(engine, runChild(self.c_str(), {"--engine", dir.string()}));
#ifdef STANDIN_EXECUTABLE
            best(client, runChild(self.c_str(), {"--client", dir.string()}));
#endif
            best(sqlite, runChild(self.c_str(), {"--sqlite", dir.string()}));
            best(expressions, runChild(self.c_str(), {"--sqlite-expressions", dir.string()}));
        }
        std::printf("%10ld  %-28s %10.3f %12.0f %12ld\n", rows, "stand-in engine (Session)", engine.seconds,
                    rows / engine.seconds, engine.peakKiB);
#ifdef STANDIN_EXECUTABLE
        std::printf("%10ld  %-28s %10.3f %12.0f %12ld\n", rows, "server via ODBC (FreeTDS)", client.seconds,
                    rows / client.seconds, client.peakKiB);
#endif
        std::printf("%10ld  %-28s %10.3f %12.0f %12ld\n", rows, "SQLite INSERT...SELECT", sqlite.seconds,
                    rows / sqlite.seconds, sqlite.peakKiB);
        std::printf("%10ld  %-28s %10.3f %12.0f %12ld\n", rows, "SQLite, same coalesce() list", expressions.seconds,
                    rows / expressions.seconds, expressions.peakKiB);
        std::printf("%10ld  engine/SQLite speed: %.2f\n", rows, sqlite.seconds / engine.seconds);
#ifdef STANDIN_EXECUTABLE
        std::printf("%10ld  server via ODBC/SQLite speed: %.2f\n", rows, sqlite.seconds / client.seconds);
#endif
        std::filesystem::remove_all(dir);
    }
    return 0;
}
