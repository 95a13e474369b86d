#include "app/ErrorDisplay.h"

#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace app {

namespace {
constexpr char16_t kPeriod = u'.';
}

QString ErrorDisplayText(const QString& message)
{
    if (message.isEmpty() || message.back().unicode() <= kPeriod)
        return message;
    return message + QChar(kPeriod);
}

QString CurrentErrorMessage()
{
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        // Only the system's own error classes are thrown; anything else is a
        // fault, but the operator still learns that the action failed.
        return QStringLiteral("Unknown error");
    }
}

void ShowErrorDisplay(QWidget* owner, const QString& title, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, title, ErrorDisplayText(message), QMessageBox::NoButton, owner);
    box.setObjectName(QStringLiteral("ErrorDisplay"));
    // Server texts may hold '<' and '&'; they are shown as written.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

}  // namespace app
