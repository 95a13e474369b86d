// The companion's exit codes, the same for every command, so that scripts
// can tell a mistyped command from a server that is down or refused the work.
#pragma once

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitBadInput = 2;      // options or inputs the run cannot start with
inline constexpr int kExitNoConnection = 3;  // the server could not be reached or refused the login
inline constexpr int kExitServerError = 4;   // the server refused a statement; the run ended there
inline constexpr int kExitCheckFailed = 5;   // check: at least one finding would stop a run

}  // namespace cli
