#pragma once

#include <QString>

namespace app {

// The text without its leading and trailing code units of value 32 or lower;
// nothing inside changes. (QString::trimmed would also cut other Unicode
// spaces and keep control characters such as U+0001.)
inline QString TrimmedText(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

}  // namespace app
