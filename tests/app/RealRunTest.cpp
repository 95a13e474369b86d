#include "RealRunTest.h"

#include "MessageRecorder.h"
#include "app/TForm1.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

const QString kChooseDatabaseName = QStringLiteral(
    u"\u0646\u0627\u0645 DataBase \u0631\u0627 \u0627\u0646\u062A\u062E\u0627\u0628 \u06A9\u0646\u064A\u062F.");
const QString kEnterConnectionString =
    QStringLiteral(u"Commection Str \u0631\u0627 \u0648\u0627\u0631\u062F \u0646\u0645\u0627\u064A\u064A\u062F .");
const QString kNoConnection = QStringLiteral(
    u"\u0627\u0631\u062A\u0628\u0627\u0637 \u0628\u0631 \u0642\u0631\u0627\u0631 \u0646\u0634\u062F . "
    u"\u0644\u0637\u0641\u0627 Connection \u0631\u0627 \u06A9\u0646\u062A\u0631\u0644 "
    u"\u0646\u0645\u0627\u064A\u064A\u062F .");

calendar::LocalDateTime FixedNow() { return {2025, 6, 22, 15, 30, 0}; }

// A loopback port on which nothing listens: bound once, then released.
int ClosedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("no loopback socket");
    ::close(fd);
    return ntohs(address.sin_port);
}

struct RealForm {
    QTemporaryDir programDirectory;
    std::unique_ptr<app::TForm1> form;

    RealForm()
    {
        form = std::make_unique<app::TForm1>(
            QStringLiteral("Vodarezurev"),
            app::MigrationRun({programDirectory.path().toStdString() + "/", FixedNow}));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qWarning("Form1 was not exposed");
    }
    template <typename Widget>
    Widget* Find(const char* name) const
    {
        return form->findChild<Widget*>(QLatin1String(name));
    }
};

}  // namespace

void RealRunTest::inputChecksShowOnlyTheFirstFailingMessage_data()
{
    QTest::addColumn<bool>("dataBaseNameChecked");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("message");
    const QString unreachable = QStringLiteral("Provider=SQLOLEDB.1;Data Source=127.0.0.1,%1;User ID=sa");
    QTest::newRow("database name of blanks") << true << QStringLiteral(" \t ") << unreachable << kChooseDatabaseName;
    QTest::newRow("both empty: only the database name message")
        << true << QString() << QString() << kChooseDatabaseName;
    QTest::newRow("connection string of blanks") << true << QStringLiteral("Vavi") << QStringLiteral("   ")
                                                 << kEnterConnectionString;
    QTest::newRow("backup-file branch reads no database name")
        << false << QString() << QString() << kEnterConnectionString;
}

void RealRunTest::inputChecksShowOnlyTheFirstFailingMessage()
{
    QFETCH(bool, dataBaseNameChecked);
    QFETCH(QString, databaseName);
    QFETCH(QString, connection);
    QFETCH(QString, message);
    RealForm window;
    if (dataBaseNameChecked)
        window.Find<QRadioButton>("DataBaseName")->setChecked(true);
    window.Find<QLineEdit>("EditDataBaseName")->setText(databaseName);
    window.Find<QLineEdit>("EditConnection")->setText(connection.contains(QStringLiteral("%1"))
                                                          ? connection.arg(ClosedLoopbackPort())
                                                          : connection);
    apptest::MessageRecorder recorder;
    QTest::mouseClick(window.Find<QPushButton>("Button1"), Qt::LeftButton);

    QCOMPARE(recorder.Texts(), QStringList{message});
    QCOMPARE(recorder.messages.front().className, QStringLiteral("QDialog"));
    QCOMPARE(recorder.messages.front().title, QStringLiteral("Vodarezurev"));
    QVERIFY(!window.form->Components().ADOConnection1.Connected());
    QVERIFY(window.form->isVisible());
    QCOMPARE(window.Find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("Memo1"));
}

void RealRunTest::failedConnectionGivesTheFixedMessage_data()
{
    QTest::addColumn<QString>("connection");
    QTest::newRow("nothing listens there")
        << QStringLiteral(" Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Data Source=127.0.0.1,%1 ");
    QTest::newRow("not a provider of SQL Server") << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x");
    QTest::newRow("no keyword and value") << QStringLiteral("Vavi");
}

void RealRunTest::failedConnectionGivesTheFixedMessage()
{
    QFETCH(QString, connection);
    RealForm window;
    window.Find<QLineEdit>("EditConnection")
        ->setText(connection.contains(QStringLiteral("%1")) ? connection.arg(ClosedLoopbackPort()) : connection);
    for (int press = 1; press <= 2; ++press) {
        apptest::MessageRecorder recorder;
        QTest::mouseClick(window.Find<QPushButton>("Button1"), Qt::LeftButton);
        QCOMPARE(recorder.Texts(), QStringList{kNoConnection});
        QVERIFY(!recorder.messages.front().hasIcon);
        QVERIFY(window.form->isVisible());
        QCOMPARE(window.Find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("Memo1"));
    }
}
