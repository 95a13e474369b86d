// Opening, fetching and closing the column description query of a 60-column table: through
// the access layer, and beside it the same parameterised statement through bare ODBC calls.
// The closing line gives the layer's time as a ratio of the bare calls' time.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StandinProcess.h"
#include "db/ADOConnection.h"
#include "db/ADOQuery.h"
#include "db/ConnectionString.h"
#include "db/Parameters.h"
#include "migration/StatementTexts.h"

namespace {

constexpr int ColumnCount = 60;
const char* const TableName = "Wide60";

std::unique_ptr<standin::fixture::StandinProcess> server;

std::string ProviderForm()
{
    return "Provider=SQLOLEDB.1;User ID=sa;Password=" + server->saPassword() +
           ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(server->port());
}

void CreateWideTable()
{
    db::TADOConnection connection("ADOConnection1", "FreeTDS");
    connection.SetConnectionString(ProviderForm());
    db::TADOQuery query("QInsert", connection);
    std::string columns;
    for (int i = 1; i <= ColumnCount; ++i)
        columns += (i > 1 ? ", " : "") + std::string("[c") + std::to_string(i) + "] " + (i % 2 ? "int" : "nvarchar(50)");
    query.SQL.AddLine("create table " + std::string(TableName) + " (" + columns + ")");
    query.ExecuteBatch();
}

void ThroughTheLayer(benchmark::State& state)
{
    db::TADOConnection connection("ADOConnection1", "FreeTDS");
    connection.SetConnectionString(ProviderForm());
    connection.SetConnected(true);
    db::TADOQuery query("QSelFieldDetailSource", connection);
    query.LoadFormData(migration::ColumnDescriptionSourceText(),
                       {db::TParameter("DBName", db::TFieldType::String, 2, std::string()),
                        db::TParameter("TableName", db::TFieldType::String, 2, std::string())});
    for (auto _ : state) {
        query.CloseRows();
        query.Parameters.ParameterByName("DBName").SetValue("master");
        query.Parameters.ParameterByName("TableName").SetValue(TableName);
        query.OpenRows();
        if (query.FetchedRowCount() != ColumnCount)
            state.SkipWithError("the column description query did not return one row per column");
    }
    query.CloseRows();
}

void Check(SQLRETURN rc, benchmark::State& state, const char* what)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        state.SkipWithError(what);
}

void ThroughBareOdbc(benchmark::State& state)
{
    const auto parameters = db::TranslateConnectionString(ProviderForm(), "FreeTDS");
    std::string text;
    for (const auto& line : migration::ColumnDescriptionSourceText())
        text += line + "\r\n";
    std::string toSend = db::ScanParameters(text, false).TextToSend;

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string connect = parameters.ConnectionString;
    Check(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()), SQL_NTS, nullptr, 0, nullptr,
                           SQL_DRIVER_NOPROMPT),
          state, "connect");
    std::string database = "master";
    std::string table = TableName;
    for (auto _ : state) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        SQLLEN databaseLength = static_cast<SQLLEN>(database.size());
        SQLLEN tableLength = static_cast<SQLLEN>(table.size());
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, database.size(), 0, database.data(),
                         databaseLength, &databaseLength);
        SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, table.size(), 0, table.data(), tableLength,
                         &tableLength);
        SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(toSend.data()), static_cast<SQLINTEGER>(toSend.size()));
        Check(rc, state, "execute");
        SQLSMALLINT columns = 0;
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns == 0)
            rc = SQLMoreResults(stmt);
        // Integers as integers, everything else as text or bytes: the cheapest reads a program
        // written straight against ODBC would make.
        std::vector<SQLSMALLINT> cTypes;
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
            SQLSMALLINT type = 0;
            SQLDescribeCol(stmt, i, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
            const bool integer = type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER ||
                                 type == SQL_BIGINT || type == SQL_BIT;
            const bool binary = type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
            cTypes.push_back(integer ? SQL_C_SBIGINT : binary ? SQL_C_BINARY : SQL_C_CHAR);
        }
        int rows = 0;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
                char buffer[512];
                SQLLEN indicator = 0;
                SQLGetData(stmt, i, cTypes[i - 1], buffer, sizeof buffer, &indicator);
                benchmark::DoNotOptimize(buffer);
            }
            ++rows;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (rows != ColumnCount)
            state.SkipWithError("the column description query did not return one row per column");
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The machine is shared: several repetitions, compared by their medians.
BENCHMARK(ThroughTheLayer)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);
BENCHMARK(ThroughBareOdbc)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime()->Repetitions(5);

// Keeps each benchmark's median time per call to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.aggregate_name == "median") {
                perCall[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuPerCall[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> perCall;
    std::map<std::string, double> cpuPerCall;
};

}  // namespace

int main(int argc, char** argv)
{
    // Repetitions of the two interleave, so that a change of load on the shared machine falls on both.
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    server = std::make_unique<standin::fixture::StandinProcess>();
    CreateWideTable();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto report = [](const char* what, const std::map<std::string, double>& times) {
        auto find = [&](const std::string& prefix) {
            for (const auto& [name, time] : times)
                if (name.rfind(prefix, 0) == 0)
                    return time;
            return 0.0;
        };
        const double layer = find("ThroughTheLayer");
        const double bare = find("ThroughBareOdbc");
        if (layer > 0 && bare > 0)
            std::printf("median %s per call: layer %.0f us, bare ODBC %.0f us; layer / bare ODBC %.3f (overhead %+.1f%%)\n",
                        what, layer, bare, layer / bare, (layer / bare - 1) * 100);
    };
    report("wall time", reporter.perCall);
    // The client's own CPU time: what the layer adds, without the server's share and the machine's load.
    report("client CPU time", reporter.cpuPerCall);
    server.reset();
    benchmark::Shutdown();
    return 0;
}
