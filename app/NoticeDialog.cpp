#include "app/NoticeDialog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <climits>

namespace app {

NoticeText::NoticeText(const QString& text, int wrapWidth, QWidget* parent) : QWidget(parent), text_(text)
{
    setObjectName(QStringLiteral("NoticeText"));
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, wrapWidth, INT_MAX / 4), kFlags, text_);
    setFixedSize(bounds.size().expandedTo(QSize(1, fontMetrics().height())));
}

void NoticeText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawText(rect(), kFlags, text_);
}

void ShowNoticeDialog(QWidget* owner, const QString& title, const QString& text)
{
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect screenArea = screen->geometry();

    QDialog dialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("Notice"));
    dialog.setWindowTitle(title);
    dialog.setFont(QApplication::font("QMessageBox"));
    dialog.setModal(true);

    auto* message = new NoticeText(text, screenArea.width() / 2, &dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    // QDialog closes on Escape by itself, which makes "OK" the cancel button too.
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);

    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(message);
    layout->addWidget(ok, 0, Qt::AlignHCenter);

    dialog.adjustSize();
    const QRect frame = dialog.frameGeometry();
    dialog.move(screenArea.center() - QPoint(frame.width() / 2, frame.height() / 2));
    ok->setFocus();
    dialog.exec();
}

}  // namespace app
