// Named points inside file work where a test can make the server die as
// kill -9 would: STANDIN_CRASH_AT=<name> in the environment kills the process
// with SIGKILL when it reaches that point. Start-up recovery is tested so.
#pragma once

namespace standin::files {

void crashPoint(const char* name);

}  // namespace standin::files
