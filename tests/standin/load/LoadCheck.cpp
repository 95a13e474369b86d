// Many sessions at once against one stand-in: writers insert rows with unique
// keys, some sessions back the database up and restore it under another name,
// one session KILLs others now and then, some writers drop their connection
// and come back. At the end every acknowledged key is stored exactly once, no
// key is stored twice, and the server still answers. Exit code 0 only then.
//
//   standin_load_check [--sessions N] [--seconds T] [--seed S]
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "StandinProcess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTables = 4;
// Session s's n-th key; unique across sessions, and its table is key % kTables.
constexpr long long kKeysPerSession = 100'000'000LL;

struct Outcome {
    bool ok = false;
    std::vector<std::vector<std::string>> rows;
    std::string messages;
};

// One ODBC connection with a login and a query timeout, so a server that stops
// answering fails the check instead of hanging it.
class Connection {
public:
    explicit Connection(const std::string& connectionString) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(20), 0);
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT);
        connected_ = SQL_SUCCEEDED(rc);
        if (!connected_) error_ = diagnostics(SQL_HANDLE_DBC, dbc_);
    }
    ~Connection() {
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return connected_; }
    const std::string& error() const { return error_; }

    // Runs a batch; ok means SQLExecDirect and every later result succeeded.
    Outcome run(const std::string& sql) {
        Outcome out;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
            out.messages = diagnostics(SQL_HANDLE_DBC, dbc_);
            return out;
        }
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(60), 0);
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        out.ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
        while (true) {
            if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) out.ok = false;
            if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) out.messages += diagnostics(SQL_HANDLE_STMT, stmt);
            if (!SQL_SUCCEEDED(rc)) break;
            SQLSMALLINT count = 0;
            SQLNumResultCols(stmt, &count);
            if (count > 0) {
                SQLRETURN fetch;
                while (SQL_SUCCEEDED(fetch = SQLFetch(stmt))) {
                    std::vector<std::string> row;
                    for (SQLSMALLINT i = 1; i <= count; ++i) {
                        char buffer[512] = {};
                        SQLLEN indicator = 0;
                        SQLGetData(stmt, i, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                        row.emplace_back(indicator == SQL_NULL_DATA ? "NULL" : buffer);
                    }
                    out.rows.push_back(std::move(row));
                }
                if (fetch == SQL_ERROR) {
                    out.ok = false;
                    out.messages += diagnostics(SQL_HANDLE_STMT, stmt);
                    break;
                }
            }
            rc = SQLMoreResults(stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return out;
    }

    // A connection closed under us (KILL) no longer answers the smallest query.
    bool alive() { return connected_ && run("select 1").ok; }

private:
    static std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
        std::string out;
        for (SQLSMALLINT i = 1; i < 20; ++i) {
            SQLCHAR state[6] = {};
            SQLCHAR text[1024] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) break;
            out += std::to_string(native) + " " + reinterpret_cast<char*>(text) + "\n";
        }
        return out;
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::string error_;
};

std::string literal(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

struct Options {
    int sessions = 40;
    int seconds = 8;
    unsigned seed = 1;
};

// What one writer knows about its keys at the end.
struct WriterLedger {
    std::vector<long long> acknowledged;
    std::vector<long long> unknown;  // the connection died before the answer came
    std::vector<long long> refused;  // an error came back on a live connection
};

struct Shared {
    std::string connection;                  // to LoadDb
    std::string masterConnection;            // to master
    std::filesystem::path folder;            // backups and restored files
    std::vector<std::string> logicalNames;   // of LoadDb's two files
    Clock::time_point deadline;
    std::atomic<long long> acknowledged{0};
    std::atomic<long long> backups{0}, restores{0}, copiesChecked{0}, kills{0}, reconnects{0}, resets{0};
    std::atomic<long long> refusedStatements{0};
    std::mutex mutex;
    std::vector<std::string> faults;  // the first 30 of them
    long long faultCount = 0;
    std::map<std::string, int> refusals;  // first line of an error on a live connection, and how often

    void fault(const std::string& what) {
        std::lock_guard lock(mutex);
        if (faultCount++ < 30) faults.push_back(what);
    }
    void refusal(const std::string& messages) {
        refusedStatements++;
        std::lock_guard lock(mutex);
        refusals[messages.substr(0, messages.find('\n'))]++;
    }
};

// Opens a connection, trying again a few times while the server is busy.
std::unique_ptr<Connection> connect(Shared& shared, const std::string& connectionString) {
    for (int attempt = 0; attempt < 20 && Clock::now() < shared.deadline + std::chrono::seconds(30); ++attempt) {
        auto c = std::make_unique<Connection>(connectionString);
        if (c->connected()) return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * (attempt + 1)));
        if (attempt == 19) shared.fault("cannot connect: " + c->error());
    }
    return nullptr;
}

void writer(Shared& shared, int session, bool resets, WriterLedger& ledger) {
    auto c = connect(shared, shared.connection);
    const long long first = static_cast<long long>(session) * kKeysPerSession;
    for (long long n = 0; c && Clock::now() < shared.deadline && n < kKeysPerSession; ++n) {
        const long long key = first + n;
        const std::string sql = "insert into T" + std::to_string(key % kTables) + " (K, S) values (" +
                                std::to_string(key) + ", " + std::to_string(session) + ")";
        Outcome o = c->run(sql);
        if (o.ok) {
            ledger.acknowledged.push_back(key);
            shared.acknowledged++;
        } else if (c->alive()) {
            ledger.refused.push_back(key);
            shared.refusal(o.messages);
        } else {
            ledger.unknown.push_back(key);
            shared.reconnects++;
            c = connect(shared, shared.connection);
            continue;
        }
        if (resets && n % 25 == 24) {
            c.reset();
            shared.resets++;
            c = connect(shared, shared.connection);
        }
    }
}

// BACKUP WITH INIT, RESTORE under another name with its files moved, then read
// the copy: it holds no key twice and at least every row acknowledged before
// the backup began.
void backupRestore(Shared& shared, int session) {
    const std::string file = (shared.folder / ("LoadDb_" + std::to_string(session) + ".bak")).string();
    const std::string copy = "LoadCopy" + std::to_string(session);
    const std::string data = (shared.folder / (copy + "_Data.mdf")).string();
    const std::string log = (shared.folder / (copy + "_Log.ldf")).string();
    auto c = connect(shared, shared.masterConnection);
    auto lost = [&] {
        if (c->alive()) return false;
        shared.reconnects++;
        c = connect(shared, shared.masterConnection);
        return true;
    };
    while (c && Clock::now() < shared.deadline) {
        const long long before = shared.acknowledged.load();
        Outcome b = c->run("BACKUP DATABASE LoadDb TO DISK = '" + literal(file) + "' WITH INIT");
        if (!b.ok) {
            if (!lost()) shared.refusal(b.messages);
            continue;
        }
        shared.backups++;
        Outcome r = c->run("RESTORE DATABASE " + copy + " FROM DISK = '" + literal(file) + "' WITH REPLACE, MOVE '" +
                           literal(shared.logicalNames[0]) + "' TO '" + literal(data) + "', MOVE '" +
                           literal(shared.logicalNames[1]) + "' TO '" + literal(log) + "'");
        if (!r.ok) {
            if (!lost()) shared.refusal(r.messages);
            continue;
        }
        shared.restores++;
        std::string sum = "select ";
        for (int t = 0; t < kTables; ++t) {
            const std::string table = copy + ".dbo.T" + std::to_string(t);
            sum += std::string(t ? " + " : "") + "(select count(*) from " + table + ")";
        }
        for (int t = 0; t < kTables; ++t) {
            const std::string table = copy + ".dbo.T" + std::to_string(t);
            sum += std::string(t ? " + " : ", ") + "(select count(distinct K) from " + table + ")";
        }
        Outcome read = c->run(sum);
        if (!read.ok || read.rows.size() != 1 || read.rows[0].size() != 2) {
            if (!lost()) shared.refusal(read.messages);
            continue;
        }
        const long long rows = std::atoll(read.rows[0][0].c_str());
        const long long distinct = std::atoll(read.rows[0][1].c_str());
        if (rows != distinct)
            shared.fault("restored copy " + copy + " holds " + std::to_string(rows) + " rows but only " +
                         std::to_string(distinct) + " distinct keys");
        if (rows < before)
            shared.fault("restored copy " + copy + " holds " + std::to_string(rows) + " rows, but " +
                         std::to_string(before) + " inserts were acknowledged before its BACKUP began");
        shared.copiesChecked++;
    }
}

// Now and then KILLs a random other session from master..sysprocesses.
void killer(Shared& shared, unsigned seed) {
    std::mt19937 random(seed);
    auto c = connect(shared, shared.masterConnection);
    if (!c) return;
    Outcome me = c->run("select @@spid");
    const std::string own = me.ok && !me.rows.empty() ? me.rows[0][0] : "";
    while (Clock::now() < shared.deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 200));
        Outcome list = c->run("select spid from master..sysprocesses where spid > 50");
        if (!list.ok) {
            shared.refusal(list.messages);
            continue;
        }
        std::vector<std::string> others;
        for (const auto& row : list.rows)
            if (row[0] != own) others.push_back(row[0]);
        if (others.empty()) continue;
        const std::string victim = others[random() % others.size()];
        Outcome k = c->run("KILL " + victim);
        if (k.ok)
            shared.kills++;
        else if (k.messages.find("6106") != 0)  // the session ended by itself in between
            shared.refusal(k.messages);
    }
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--sessions" && value >= 3 && value <= 200) options.sessions = static_cast<int>(value);
        else if (name == "--seconds" && value >= 1 && value <= 3600) options.seconds = static_cast<int>(value);
        else if (name == "--seed" && value >= 0) options.seed = static_cast<unsigned>(value);
        else return false;
    }
    return argc % 2 == 1;
}

// For the watchdog: a hung run stops its server before it ends.
std::atomic<standin::fixture::StandinProcess*> runningServer{nullptr};

int check(const Options& options) {
    standin::fixture::StandinProcess server;
    runningServer = &server;
    Shared shared;
    shared.connection = server.odbcConnectionString("LoadDb");
    shared.masterConnection = server.odbcConnectionString("master");
    shared.folder = server.dataDirectory().parent_path() / "load files";
    std::filesystem::create_directories(shared.folder);
    shared.deadline = Clock::now() + std::chrono::hours(1);

    {
        Connection setup(shared.masterConnection);
        if (!setup.connected()) {
            std::cerr << "cannot connect: " << setup.error() << server.serverLog();
            return 2;
        }
        std::string ddl = "create database LoadDb;";
        for (int t = 0; t < kTables; ++t)
            ddl += "create table LoadDb.dbo.T" + std::to_string(t) + " (K bigint not null, S int not null);";
        const std::string probe = (shared.folder / "LoadDb_probe.bak").string();
        ddl += "BACKUP DATABASE LoadDb TO DISK = '" + literal(probe) + "' WITH INIT";
        Outcome made = setup.run(ddl);
        Outcome list = setup.run("RESTORE FILELISTONLY FROM DISK = '" + literal(probe) + "'");
        if (!made.ok || !list.ok || list.rows.size() != 2) {
            std::cerr << "setup failed: " << made.messages << list.messages;
            return 2;
        }
        for (const auto& row : list.rows) shared.logicalNames.push_back(row[0]);
    }

    // Session 0 kills, the next few back up and restore, the rest write; every
    // fourth writer also drops and reopens its connection now and then.
    const int restorers = std::max(1, options.sessions / 13);
    const int writers = options.sessions - 1 - restorers;
    std::vector<WriterLedger> ledgers(writers);
    shared.deadline = Clock::now() + std::chrono::seconds(options.seconds);
    {
        std::vector<std::thread> threads;
        threads.emplace_back(killer, std::ref(shared), options.seed);
        for (int i = 0; i < restorers; ++i) threads.emplace_back(backupRestore, std::ref(shared), 1 + i);
        for (int i = 0; i < writers; ++i)
            threads.emplace_back(writer, std::ref(shared), 1 + restorers + i, i % 4 == 3, std::ref(ledgers[i]));
        for (auto& t : threads) t.join();
    }

    // What LoadDb holds now, against what every writer was told.
    Connection final(shared.masterConnection);
    std::unordered_map<long long, int> stored;
    bool answered = final.connected();
    for (int t = 0; answered && t < kTables; ++t) {
        Outcome rows = final.run("select K from LoadDb.dbo.T" + std::to_string(t));
        answered = rows.ok;
        if (!rows.ok) shared.fault("reading T" + std::to_string(t) + " failed: " + rows.messages);
        for (const auto& row : rows.rows) stored[std::atoll(row[0].c_str())]++;
    }
    if (!answered || !server.running()) shared.fault("the server no longer answers: " + final.error());

    long long acknowledged = 0, unknown = 0, unknownStored = 0, refused = 0, lost = 0, twice = 0, strays = 0;
    std::unordered_set<long long> sent;
    for (const auto& ledger : ledgers) {
        for (long long key : ledger.acknowledged) {
            ++acknowledged;
            sent.insert(key);
            const int times = stored.count(key) ? stored[key] : 0;
            if (times == 0 && lost++ < 10) shared.fault("acknowledged key " + std::to_string(key) + " is missing");
        }
        for (long long key : ledger.unknown) {
            ++unknown;
            sent.insert(key);
            unknownStored += stored.count(key) ? 1 : 0;
        }
        for (long long key : ledger.refused) {
            ++refused;
            sent.insert(key);
            if (stored.count(key))
                shared.fault("key " + std::to_string(key) + " is stored though its INSERT reported an error");
        }
    }
    for (const auto& [key, times] : stored) {
        if (times > 1 && twice++ < 10)
            shared.fault("key " + std::to_string(key) + " is stored " + std::to_string(times) + " times");
        if (!sent.count(key) && strays++ < 10) shared.fault("key " + std::to_string(key) + " was never inserted");
    }

    std::cout << "sessions " << options.sessions << " (writers " << writers << ", backup/restore " << restorers
              << ", killer 1), seconds " << options.seconds << ", seed " << options.seed << "\n"
              << "inserts acknowledged " << acknowledged << ", unknown " << unknown << " (stored " << unknownStored
              << "), refused " << refused << "\n"
              << "rows stored " << stored.size() << ", missing " << lost << ", duplicated " << twice << ", never inserted " << strays << "\n"
              << "backups " << shared.backups << ", restores " << shared.restores << ", copies checked "
              << shared.copiesChecked << "\n"
              << "kills " << shared.kills << ", reconnects after a kill " << shared.reconnects << ", resets "
              << shared.resets << "\n"
              << "statements refused on a live connection " << shared.refusedStatements << "\n";
    for (const auto& [text, count] : shared.refusals) std::cout << "  " << count << "x " << text << "\n";
    runningServer = nullptr;
    if (!shared.faults.empty()) {
        std::cout << "FAULTS (" << shared.faultCount << "):\n";
        for (const auto& f : shared.faults) std::cout << "  " << f << "\n";
        return 1;
    }
    runningServer = nullptr;
    std::cout << "no acknowledged key lost, no key stored twice, the server answers\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::cerr << "usage: standin_load_check [--sessions 3..200] [--seconds 1..3600] [--seed n]\n";
        return 2;
    }
    // A hung server must not hang the check: it ends itself well after its time.
    std::thread([limit = options.seconds + 180] {
        std::this_thread::sleep_for(std::chrono::seconds(limit));
        std::cerr << "the load check did not finish in time: the server stopped answering\n";
        if (auto* server = runningServer.load()) server->stop();
        std::_Exit(3);
    }).detach();
    try {
        return check(options);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
}
