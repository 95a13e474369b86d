// Operating-system errors as SQL Server words them in its messages
// ("Operating system error 2(The system cannot find the file specified.)"):
// SQL Server prints the Windows code and text even on Linux, so errno values
// are mapped to their nearest Windows counterpart.
#pragma once

#include <filesystem>
#include <string>

namespace standin::files {

// Windows error code for an errno value met while opening or creating `path`.
// ENOENT becomes 3 (path not found) when the folder itself is missing, else 2.
int windowsErrorCode(int errnoValue, const std::filesystem::path& path);

// "2(The system cannot find the file specified.)"
std::string osErrorText(int errnoValue, const std::filesystem::path& path);

// The code and text for reading past the end of a file: "38(Reached the end of the file.)"
std::string endOfFileErrorText();

}  // namespace standin::files
