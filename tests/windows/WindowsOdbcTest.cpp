// The road from a Windows build to the stand-in on these machines: a
// mingw-built program calls SQLDriverConnectW and SQLExecDirectW under Wine,
// whose odbc32 hands the calls to unixODBC and FreeTDS.
#include "StandinProcess.h"

#include <gtest/gtest.h>

namespace {

using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;

TEST(WindowsOdbc, PersianTextTravelsBothWaysThroughTheWideCharacterCalls)
{
    StandinProcess server;
    const ProcessResult result = standin::fixture::runProcess(
        {WINE_RUN, WINE_PREFIX, WINDOWS_BUILD "/tests/windows/odbc_roundtrip.exe", server.odbcConnectionString()}, "",
        std::chrono::seconds(300));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::string persian = "\u0648\u0627\u0631\u062f\u0647 \u0632\u0631\u0648 \u06cc";
    EXPECT_NE(result.out.find("received: 0648 0627 0631 062F 0647 0020 0632 0631 0648 0020 06CC"), std::string::npos)
        << result.out;

    // The server got the text, not question marks in its place.
    bool seen = false;
    for (const auto& record : server.readTrace())
        seen = seen || (record.kind == "batch" && record.fields.at(0) == "SELECT N'" + persian + "' AS Name");
    EXPECT_TRUE(seen) << "no batch with the Persian literal in the trace";
}

}  // namespace
