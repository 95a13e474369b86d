// The migration run: everything that happens when the operator presses Run.
#pragma once

#include "calendar/BackupTimeStamp.h"
#include "migration/FormComponents.h"
#include "migration/RunWindow.h"

#include <string>
#include <string_view>

namespace migration {

// The run's own messages to the operator.
inline constexpr const char* kChooseDatabaseNameMessage =
    "\u0646\u0627\u0645 DataBase \u0631\u0627 \u0627\u0646\u062a\u062e\u0627\u0628 \u06a9\u0646\u064a\u062f.";
inline constexpr const char* kEnterConnectionStringMessage =
    "Commection Str \u0631\u0627 \u0648\u0627\u0631\u062f \u0646\u0645\u0627\u064a\u064a\u062f .";
inline constexpr const char* kNoConnectionMessage =
    "\u0627\u0631\u062a\u0628\u0627\u0637 \u0628\u0631 \u0642\u0631\u0627\u0631 \u0646\u0634\u062f . "
    "\u0644\u0637\u0641\u0627 Connection \u0631\u0627 \u06a9\u0646\u062a\u0631\u0644 "
    "\u0646\u0645\u0627\u064a\u064a\u062f .";
inline constexpr const char* kCompletedMessage =
    "\u0639\u0645\u0644\u064a\u0627\u062a \u0628\u0627 \u0645\u0648\u0641\u0642\u064a\u062a "
    "\u0627\u0646\u062c\u0627\u0645 \u0634\u062f.";

// Where the run's server-side files live and what "now" is.
struct RunEnvironment {
    std::string programDirectory;  // ends with the path separator
    calendar::LocalClock clock = calendar::SystemLocalTime;
};

// The folder of the running executable (the module's own path on Windows), trimmed, with
// the platform's separator at its end; the working folder when the platform does not tell.
std::string ProgramDirectory();

// The folder of the file at `path` (or `path` itself when `ofFile` is false), trimmed and
// ending in `separator`. With a backslash separator a slash also separates.
std::string FolderWithSeparator(std::string_view path, char separator, bool ofFile);

// Checks the inputs, connects, prepares the work databases, copies every
// catalogue table, backs the target up, reports success and closes the
// window. Errors other than those of the connection step and the drops
// leave it as exceptions.
void Button1Click(RunWindow& window, FormComponents& components, const RunEnvironment& environment);

}  // namespace migration
