// Driving modal dialogs from a window test: a zero-delay timer, armed before
// the click that opens the dialog, fires inside the dialog's own event loop,
// reads what the dialog shows and dismisses it.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace apptest {

// What a modal message window showed, read while it was open.
struct SeenDialog {
    bool shown = false;
    QString className;
    QString title;
    QString text;
    bool hasIcon = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QRect frame;
    QSize textSize;
    bool fixedSize = false;
    bool applicationModal = false;  // every other window takes no input
};

enum class Dismissal { ClickOk, PressEnter, PressEscape };

// Calls handle with the first modal widget that shows up. The timer re-arms
// itself a bounded number of times, counted in event-loop turns, not time.
inline void WhenModalShows(std::function<void(QWidget*)> handle)
{
    auto turnsLeft = std::make_shared<int>(1000);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [handle, turnsLeft, poll] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            handle(modal);
            *poll = nullptr;  // breaks the self-reference
            return;
        }
        if (--*turnsLeft > 0)
            QTimer::singleShot(0, *poll);
        else
            *poll = nullptr;
    };
    QTimer::singleShot(0, *poll);
}

// Reads the next message window (the notice or the error display) into seen
// and dismisses it the given way.
void ReadNextMessage(SeenDialog& seen, Dismissal dismissal = Dismissal::ClickOk);

// Shows the window and waits until the platform has exposed it.
bool ShowAndExpose(QWidget& window);

}  // namespace apptest

Q_DECLARE_METATYPE(apptest::Dismissal)
