// The message dialog and the error display on their own.
#include "NoticeTest.h"

#include "ModalDialogs.h"
#include "app/ErrorDisplay.h"
#include "app/NoticeDialog.h"

#include <QScreen>
#include <QTest>

using apptest::Dismissal;
using apptest::SeenDialog;

namespace {
const QString kTitle = QStringLiteral("Vodarezurev");
}

void NoticeTest::showsTheTextUnchangedWithTitleAndOneOk_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("completion, its period kept once")
        << QStringLiteral(u"\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
                          u"\u0627\u0646\u062C\u0627\u0645 \u0634\u062F.");
    QTest::newRow("database name check")
        << QStringLiteral(u"\u0646\u0627\u0645 DataBase \u0631\u0627 \u0627\u0646\u062A\u062E\u0627\u0628 "
                          u"\u06A9\u0646\u064A\u062F.");
    QTest::newRow("connection string check, blank before the period")
        << QStringLiteral(u"Commection Str \u0631\u0627 \u0648\u0627\u0631\u062F \u0646\u0645\u0627\u064A\u064A\u062F .");
    QTest::newRow("no period, none added") << QStringLiteral(u"\u062E\u0637\u0627");
    QTest::newRow("markup shown as written") << QStringLiteral("<b>not bold</b> & so on");
}

void NoticeTest::showsTheTextUnchangedWithTitleAndOneOk()
{
    QFETCH(QString, text);
    QWidget owner;
    QVERIFY(apptest::ShowAndExpose(owner));
    SeenDialog seen;
    apptest::ReadNextMessage(seen);
    app::ShowNoticeDialog(&owner, kTitle, text);
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.title, kTitle);
    QVERIFY(!seen.hasIcon);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(seen.fixedSize);
    QVERIFY(seen.applicationModal);
}

void NoticeTest::okIsDefaultAndCancel_data()
{
    QTest::addColumn<Dismissal>("dismissal");
    QTest::newRow("OK clicked") << Dismissal::ClickOk;
    QTest::newRow("Enter") << Dismissal::PressEnter;
    QTest::newRow("Escape") << Dismissal::PressEscape;
}

void NoticeTest::okIsDefaultAndCancel()
{
    QFETCH(Dismissal, dismissal);
    QWidget owner;
    QVERIFY(apptest::ShowAndExpose(owner));
    SeenDialog seen;
    apptest::ReadNextMessage(seen, dismissal);
    app::ShowNoticeDialog(&owner, kTitle, QStringLiteral("text"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.defaultButton, QStringLiteral("OK"));
    QCOMPARE(seen.title, kTitle);  // not marked as having stayed open
}

void NoticeTest::longTextWrapsAtHalfTheScreenWidth()
{
    QWidget owner;
    QVERIFY(apptest::ShowAndExpose(owner));
    const int halfScreen = owner.screen()->geometry().width() / 2;
    const int lineHeight = QFontMetrics(QApplication::font("QMessageBox")).height();

    SeenDialog shortText;
    apptest::ReadNextMessage(shortText);
    app::ShowNoticeDialog(&owner, kTitle, QStringLiteral("short"));
    QCOMPARE(shortText.textSize.height(), lineHeight);

    QString longText;
    for (int i = 0; i < 60; ++i)
        longText += QStringLiteral(u"\u0639\u0645\u0644\u064A\u0627\u062A word ");
    SeenDialog wrapped;
    apptest::ReadNextMessage(wrapped);
    app::ShowNoticeDialog(&owner, kTitle, longText);
    QVERIFY(wrapped.shown);
    QCOMPARE(wrapped.text, longText);
    QVERIFY2(wrapped.textSize.width() <= halfScreen, qPrintable(QString::number(wrapped.textSize.width())));
    QVERIFY2(wrapped.textSize.width() > halfScreen * 3 / 4, "wrapped well short of half the screen");
    QVERIFY(wrapped.textSize.height() >= 3 * lineHeight);
}

void NoticeTest::dialogIsCentredOnTheScreen()
{
    QWidget owner;
    owner.setGeometry(10, 10, 200, 100);  // away from the centre, so centring on the owner would show
    QVERIFY(apptest::ShowAndExpose(owner));
    SeenDialog seen;
    apptest::ReadNextMessage(seen);
    app::ShowNoticeDialog(&owner, kTitle, QStringLiteral("centred"));
    const QPoint screenCentre = owner.screen()->geometry().center();
    QVERIFY2((seen.frame.center() - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("frame centre %1,%2")
                            .arg(seen.frame.center().x())
                            .arg(seen.frame.center().y())));
}

void NoticeTest::errorDisplayHasStopIconTitleAndOneOk()
{
    QWidget owner;
    QVERIFY(apptest::ShowAndExpose(owner));
    SeenDialog seen;
    apptest::ReadNextMessage(seen, Dismissal::PressEnter);
    app::ShowErrorDisplay(&owner, kTitle, QStringLiteral(u"\u062E\u0637\u0627"));
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral(u"\u062E\u0637\u0627."));
    QCOMPARE(seen.title, kTitle);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(seen.defaultButton, QStringLiteral("OK"));
    QVERIFY(seen.applicationModal);
    QVERIFY(owner.isVisible());
}
