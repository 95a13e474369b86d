// The title every message box and the message dialog carry: derived once from
// the file name of the program's own executable.
#pragma once

#include <QString>

namespace app {

// The file name after the last path separator ('/' or '\'), cut at its first
// period, with every character after the first in lower case:
// ".../VodareZurev" and "C:\x\VodareZurev.exe" both give "Vodarezurev".
QString ApplicationTitle(const QString& executablePath);

}  // namespace app
