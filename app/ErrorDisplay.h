// The application's error display: every error that escapes a click handler
// ends here, at the boundary between the handler and Qt's event loop, so no
// exception ever unwinds through Qt's frames.
#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

namespace app {

// The error's text with one period appended when its last character's code
// is above that of the period (46); other texts are shown unchanged.
QString ErrorDisplayText(const QString& message);

// The message text of the error being handled (call inside a catch block).
QString CurrentErrorMessage();

// The stop-icon message box with the application title as caption and one
// "OK"; modal, returns when dismissed.
void ShowErrorDisplay(QWidget* owner, const QString& title, const QString& message);

// Runs a click handler; an error leaving it is shown by the error display and
// goes no further.
template <typename Handler>
void RunHandler(QWidget* owner, const QString& title, Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ShowErrorDisplay(owner, title, CurrentErrorMessage());
    }
}

}  // namespace app
