#include "app/ApplicationTitle.h"

namespace app {

QString ApplicationTitle(const QString& executablePath)
{
    const qsizetype lastSeparator =
        std::max(executablePath.lastIndexOf(QLatin1Char('/')), executablePath.lastIndexOf(QLatin1Char('\\')));
    QString name = executablePath.mid(lastSeparator + 1);
    const qsizetype firstPeriod = name.indexOf(QLatin1Char('.'));
    if (firstPeriod >= 0)
        name.truncate(firstPeriod);
    if (name.isEmpty())
        return name;
    // A first character outside the BMP is two code units; keep both as they are.
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(firstLength) + name.mid(firstLength).toLower();
}

}  // namespace app
