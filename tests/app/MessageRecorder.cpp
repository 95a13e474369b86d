#include "MessageRecorder.h"

#include "app/NoticeDialog.h"

#include <QApplication>
#include <QTest>

namespace apptest {

MessageRecorder::MessageRecorder()
{
    // A zero interval fires once per turn of whatever event loop runs; while
    // the test itself runs, no loop turns and the timer costs nothing.
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &MessageRecorder::Poll);
    timer_.start();
}

QStringList MessageRecorder::Texts() const
{
    QStringList texts;
    for (const SeenDialog& seen : messages)
        texts.append(seen.text);
    return texts;
}

void MessageRecorder::Poll()
{
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr || !dialog->isVisible())
        return;
    if (qobject_cast<QMessageBox*>(dialog) == nullptr && dialog->objectName() != QStringLiteral("Notice"))
        return;
    SeenDialog seen;
    seen.shown = true;
    seen.className = QString::fromLatin1(dialog->metaObject()->className());
    seen.title = dialog->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        seen.text = box->text();
        seen.icon = box->icon();
        seen.hasIcon = box->icon() != QMessageBox::NoIcon;
    } else if (auto* text = dialog->findChild<app::NoticeText*>(QStringLiteral("NoticeText"))) {
        seen.text = text->text();
    }
    messages.append(seen);
    QPushButton* ok = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    if (ok != nullptr)
        QTest::mouseClick(ok, Qt::LeftButton);
    if (dialog->isVisible())
        dialog->close();
}

}  // namespace apptest
