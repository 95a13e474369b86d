#include "ModalDialogs.h"

#include "app/NoticeDialog.h"

#include <QLabel>
#include <QTest>

namespace apptest {

void ReadNextMessage(SeenDialog& seen, Dismissal dismissal)
{
    WhenModalShows([&seen, dismissal](QWidget* dialog) {
        seen.shown = true;
        seen.className = QString::fromLatin1(dialog->metaObject()->className());
        seen.title = dialog->windowTitle();
        seen.frame = dialog->frameGeometry();
        seen.fixedSize = dialog->minimumSize() == dialog->maximumSize();
        seen.applicationModal = dialog->windowModality() == Qt::ApplicationModal;
        QPushButton* ok = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            seen.buttons.append(button->text());
            if (button->isDefault()) {
                seen.defaultButton = button->text();
                ok = button;
            }
        }
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen.text = box->text();
            seen.icon = box->icon();
            seen.hasIcon = box->icon() != QMessageBox::NoIcon;
        } else {
            if (auto* text = dialog->findChild<app::NoticeText*>(QStringLiteral("NoticeText"))) {
                seen.text = text->text();
                seen.textSize = text->size();
            }
            for (QLabel* label : dialog->findChildren<QLabel*>())
                seen.hasIcon = seen.hasIcon || !label->pixmap().isNull();
        }
        switch (dismissal) {
        case Dismissal::ClickOk:
            if (ok != nullptr)
                QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Dismissal::PressEnter:
            QTest::keyClick(dialog, Qt::Key_Return);
            break;
        case Dismissal::PressEscape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        // A dialog that ignored its dismissal is closed anyway, so that a
        // failing test reports instead of hanging.
        if (dialog->isVisible()) {
            seen.title += QStringLiteral(" [stayed open]");
            dialog->close();
        }
    });
}

bool ShowAndExpose(QWidget& window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

}  // namespace apptest
