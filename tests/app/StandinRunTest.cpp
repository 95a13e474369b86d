#include "StandinRunTest.h"

#include "MessageRecorder.h"
#include "StandinProcess.h"
#include "app/TForm1.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using standin::fixture::StandinProcess;
using standin::fixture::TraceRecord;

namespace {

const QString kCompleted =
    QStringLiteral(u"\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
                   u"\u0627\u0646\u062C\u0627\u0645 \u0634\u062F.");
const QString kNoConnection = QStringLiteral(
    u"\u0627\u0631\u062A\u0628\u0627\u0637 \u0628\u0631 \u0642\u0631\u0627\u0631 \u0646\u0634\u062F . "
    u"\u0644\u0637\u0641\u0627 Connection \u0631\u0627 \u06A9\u0646\u062A\u0631\u0644 "
    u"\u0646\u0645\u0627\u064A\u064A\u062F .");

calendar::LocalDateTime FixedNow() { return {2025, 6, 22, 15, 30, 0}; }

QString ConnectionTo(const StandinProcess& standin, const std::string& password)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=%1;"
                          "Data Source=127.0.0.1,%2;Initial Catalog=master")
        .arg(QString::fromStdString(password))
        .arg(standin.port());
}

int CountKind(const std::vector<TraceRecord>& trace, const std::string& kind)
{
    int count = 0;
    for (const TraceRecord& record : trace)
        count += record.kind == kind ? 1 : 0;
    return count;
}

int CountRequests(const std::vector<TraceRecord>& trace) { return CountKind(trace, "batch") + CountKind(trace, "rpc"); }

struct RealForm {
    QTemporaryDir programDirectory;
    std::unique_ptr<app::TForm1> form;

    explicit RealForm(app::TForm1::BackupFileChooser chooser = {})
    {
        form = std::make_unique<app::TForm1>(
            QStringLiteral("Vodarezurev"),
            app::MigrationRun({programDirectory.path().toStdString() + "/", FixedNow}), std::move(chooser));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("Form1 was not exposed");
    }
    template <typename Widget>
    Widget* Find(const char* name) const
    {
        return form->findChild<Widget*>(QLatin1String(name));
    }
    // Presses Run and returns every message the run showed.
    QVector<apptest::SeenDialog> PressRun() const
    {
        apptest::MessageRecorder recorder;
        QTest::mouseClick(Find<QPushButton>("Button1"), Qt::LeftButton);
        return recorder.messages;
    }
};

}  // namespace

void StandinRunTest::refusedLoginGivesTheFixedMessageAndSendsNothing()
{
    StandinProcess standin;
    RealForm window;
    window.Find<QLineEdit>("EditConnection")->setText(ConnectionTo(standin, "not the password"));
    const QVector<apptest::SeenDialog> messages = window.PressRun();

    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.front().text, kNoConnection);
    // The server saw the attempt; a refused login is not traced, and nothing else came.
    QVERIFY(standin.serverLog().find("login failed for user 'sa'") != std::string::npos);
    QCOMPARE(CountRequests(standin.readTrace()), 0);
    QVERIFY(window.form->isVisible());
}

void StandinRunTest::failingRunShowsTheServerErrorAndRunsAgain()
{
    StandinProcess standin;
    RealForm window;
    window.Find<QLineEdit>("EditConnection")->setText(ConnectionTo(standin, standin.saPassword()));

    // No BackupVavi.bqz in the program directory: the target database is
    // created, and the server refuses to read the missing schema backup.
    const QVector<apptest::SeenDialog> first = window.PressRun();
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.front().className, QStringLiteral("QMessageBox"));
    QCOMPARE(first.front().icon, QMessageBox::Critical);
    QCOMPARE(first.front().title, QStringLiteral("Vodarezurev"));
    const QString schemaBackup = window.programDirectory.path() + QStringLiteral("/BackupVavi.bqz");
    QVERIFY2(first.front().text.startsWith(QStringLiteral("Cannot open backup device '%1'.").arg(schemaBackup)),
             qPrintable(first.front().text));
    // Ends in the server's period, with none added.
    QVERIFY2(first.front().text.endsWith(QStringLiteral("RESTORE FILELIST is terminating abnormally.")),
             qPrintable(first.front().text));
    // The log box keeps the last statement written to it.
    QVERIFY(window.Find<QPlainTextEdit>("Memo1")->toPlainText().contains(
        QStringLiteral("CREATE DATABASE DerevEvivEdoriv")));
    QVERIFY(window.form->isVisible());
    QVERIFY(window.form->Components().ADOConnection1.Connected());
    const std::vector<TraceRecord> afterFirst = standin.readTrace();
    const int loginsAfterFirst = CountKind(afterFirst, "login");
    const int requestsAfterFirst = CountRequests(afterFirst);
    QVERIFY(requestsAfterFirst >= 1);

    // Run again: a whole new run, from a fresh connection to the same error.
    const QVector<apptest::SeenDialog> second = window.PressRun();
    QCOMPARE(second.size(), 1);
    QCOMPARE(second.front().text, first.front().text);
    const std::vector<TraceRecord> afterSecond = standin.readTrace();
    QCOMPARE(CountKind(afterSecond, "login"), 2 * loginsAfterFirst);
    QCOMPARE(CountRequests(afterSecond), 2 * requestsAfterFirst);
    QVERIFY(window.form->isVisible());
}

void StandinRunTest::fullRunEndsWithTheBackupAndClosesTheWindow_data()
{
    QTest::addColumn<bool>("backupFileBranch");
    QTest::newRow("backup-file branch") << true;
    QTest::newRow("database-name branch") << false;
}

void StandinRunTest::fullRunEndsWithTheBackupAndClosesTheWindow()
{
#ifndef FIXTURES_EXECUTABLE
    QSKIP("the fixture builder vodarezurev-fixtures is not part of this build");
#else
    QFETCH(bool, backupFileBranch);
    StandinProcess standin;
    QString customerBackup;
    RealForm window([&]() -> std::optional<QString> { return QStringLiteral("  %1 ").arg(customerBackup); });
    const QString programDirectory = window.programDirectory.path() + QLatin1Char('/');
    customerBackup = programDirectory + QStringLiteral("Vavi.bqz");

    // BackupVavi.bqz (the new schema) and Vavi.bqz (a customer's) in the
    // program directory; the customer database Vavi stays on the server.
    const standin::fixture::ProcessResult fixtures = standin::fixture::runProcess(
        {FIXTURES_EXECUTABLE, "--port", std::to_string(standin.port()), "--password", standin.saPassword(), "--out",
         programDirectory.toStdString(), "--keep"},
        "");
    QVERIFY2(fixtures.exitCode == 0, (fixtures.out + fixtures.err).c_str());
    QVERIFY(QFileInfo::exists(programDirectory + QStringLiteral("BackupVavi.bqz")));

    window.Find<QLineEdit>("EditConnection")->setText(ConnectionTo(standin, standin.saPassword()));
    if (backupFileBranch) {
        QTest::mouseClick(window.Find<QPushButton>("BitBtn1"), Qt::LeftButton);
        QCOMPARE(window.Find<QLineEdit>("EditPathFile")->text(), customerBackup);
    } else {
        window.Find<QRadioButton>("DataBaseName")->setChecked(true);
        window.Find<QLineEdit>("EditDataBaseName")->setText(QStringLiteral(" Vavi "));
    }
    const QVector<apptest::SeenDialog> messages = window.PressRun();

    QStringList texts;
    for (const apptest::SeenDialog& message : messages)
        texts.append(message.text);
    QCOMPARE(texts, QStringList{kCompleted});
    QVERIFY(!window.form->isVisible());
    // 22 June 2025 is 1 Tir 1404.
    QVERIFY(QFileInfo::exists(programDirectory + QStringLiteral("04-04-01 _1530.bqz")));
    QVERIFY(window.Find<QPlainTextEdit>("Memo1")->toPlainText().contains(QStringLiteral("DerevEvivEdoriv")));
    // The grids show the last table's column descriptions, every declared field.
    for (const char* name : {"DBGrid1", "DBGrid2"}) {
        const QAbstractItemModel* model = window.Find<QTableView>(name)->model();
        QCOMPARE(model->columnCount(), 32);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("name"));
        QCOMPARE(model->headerData(31, Qt::Horizontal).toString(), QStringLiteral("tdscollation"));
        QVERIFY(model->rowCount() > 0);
    }
#endif
}
