#include "CrashPoint.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace standin::files {

void crashPoint(const char* name)
{
    const char* wanted = std::getenv("STANDIN_CRASH_AT");
    if (wanted && std::strcmp(wanted, name) == 0)
        ::kill(::getpid(), SIGKILL);
}

}  // namespace standin::files
