// Form1 against fake runs and a fake chooser: its controls and defaults, the
// chooser, and what the window does with what a run asks of it.
#include "TForm1Test.h"

#include "ModalDialogs.h"
#include "app/TForm1.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using apptest::Dismissal;
using apptest::SeenDialog;

namespace {

const QString kTitle = QStringLiteral("Vodarezurev");
const QString kCompletion =
    QStringLiteral(u"\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
                   u"\u0627\u0646\u062C\u0627\u0645 \u0634\u062F.");

std::unique_ptr<app::TForm1> MakeForm(app::TForm1::RunFunction run = {}, app::TForm1::BackupFileChooser chooser = {})
{
    auto form = std::make_unique<app::TForm1>(kTitle, std::move(run), std::move(chooser));
    if (!apptest::ShowAndExpose(*form))
        qWarning("Form1 was not exposed");
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("Form1 was not activated");
    return form;
}

template <typename Widget>
Widget* Find(QWidget& form, const char* name)
{
    auto* widget = form.findChild<Widget*>(QLatin1String(name));
    if (widget == nullptr)
        qFatal("no control %s", name);
    return widget;
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

}  // namespace

void TForm1Test::controlsStandWhereTheLayoutPutsThem_data()
{
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("visible");
    const struct {
        const char* name;
        const char* className;
        QRect geometry;
        bool visible;
    } rows[] = {
        {"Label1", "QLabel", {24, 12, 106, 14}, true},
        {"EditConnection", "QLineEdit", {193, 9, 481, 22}, true},
        {"DataBaseName", "QRadioButton", {26, 55, 113, 17}, true},
        {"EditDataBaseName", "QLineEdit", {193, 53, 121, 22}, true},
        {"PathFileCustomer", "QRadioButton", {24, 92, 131, 17}, true},
        {"EditPathFile", "QLineEdit", {193, 89, 340, 22}, true},
        {"BitBtn1", "QPushButton", {534, 84, 138, 32}, true},
        {"Button1", "QPushButton", {224, 144, 195, 49}, true},
        {"Memo1", "QPlainTextEdit", {432, 144, 329, 145}, true},
        {"DBGrid1", "QTableView", {8, 312, 297, 289}, true},
        {"DBGrid2", "QTableView", {432, 312, 297, 289}, true},
        {"ListBox1", "QListWidget", {16, 208, 233, 89}, false},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << QString::fromLatin1(row.className) << row.geometry << row.visible;
}

void TForm1Test::controlsStandWhereTheLayoutPutsThem()
{
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(bool, visible);
    auto form = MakeForm();
    QWidget* control = Find<QWidget>(*form, QTest::currentDataTag());
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->parentWidget(), form.get());
    if (auto* label = qobject_cast<QLabel*>(control)) {
        // An auto-sized label keeps its place and grows with its caption.
        QCOMPARE(control->pos(), geometry.topLeft());
        QCOMPARE(control->height(), geometry.height());
        QVERIFY(control->width() >= geometry.width());
        QVERIFY(control->width() >= label->fontMetrics().horizontalAdvance(label->text()));
    } else {
        QCOMPARE(control->geometry(), geometry);
    }
    QCOMPARE(control->isVisible(), visible);
}

void TForm1Test::windowStartsWithItsDefaults()
{
    auto form = MakeForm();
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QCOMPARE(form->windowTitle(), QStringLiteral("RuviruDira"));
    QCOMPARE(form->size(), QSize(800, 632));
    QCOMPARE(form->minimumSize(), QSize(800, 632));
    QCOMPARE(form->maximumSize(), QSize(800, 632));

    QCOMPARE(Find<QLabel>(*form, "Label1")->text(), QStringLiteral("Connection String :"));
    QCOMPARE(Find<QLineEdit>(*form, "EditConnection")->text(),
             QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master"));
    QCOMPARE(Find<QRadioButton>(*form, "DataBaseName")->text(), QStringLiteral("DataBaseName"));
    QVERIFY(!Find<QRadioButton>(*form, "DataBaseName")->isChecked());
    QCOMPARE(Find<QLineEdit>(*form, "EditDataBaseName")->text(), QStringLiteral("Vavi"));
    QCOMPARE(Find<QRadioButton>(*form, "PathFileCustomer")->text(), QStringLiteral("Path File Backup"));
    QVERIFY(Find<QRadioButton>(*form, "PathFileCustomer")->isChecked());
    QCOMPARE(Find<QLineEdit>(*form, "EditPathFile")->text(), QString());
    QVERIFY(Find<QLineEdit>(*form, "EditPathFile")->isReadOnly());
    QCOMPARE(Find<QPushButton>(*form, "BitBtn1")->text(),
             QStringLiteral(u"\u0627\u0646\u062A\u062E\u0627\u0628 \u0641\u0627\u064A\u0644 "
                            u"\u067E\u0634\u062A\u064A\u0628\u0627\u0646 \u06A9\u0627\u0631\u0628\u0631"));
    QVERIFY(Find<QPushButton>(*form, "BitBtn1")->icon().isNull());
    QCOMPARE(Find<QPushButton>(*form, "Button1")->text(), QStringLiteral(u"\u0627\u062C\u0631\u0627"));
    QCOMPARE(Find<QPlainTextEdit>(*form, "Memo1")->toPlainText(), QStringLiteral("Memo1"));
    for (const char* grid : {"DBGrid1", "DBGrid2"}) {
        QCOMPARE(Find<QTableView>(*form, grid)->model()->rowCount(), 0);
        QCOMPARE(Find<QTableView>(*form, grid)->model()->columnCount(), 0);
    }

    // The run reads the same values through its interface.
    const migration::RunWindow& window = *form;
    QCOMPARE(window.DatabaseNameText(), std::string("Vavi"));
    QCOMPARE(window.BackupPathText(), std::string());
    QVERIFY(!window.DatabaseNameChecked());
    QVERIFY(window.PathFileCustomerChecked());
}

void TForm1Test::fontIsTahomaTwelvePixelsWithArabicScript()
{
    auto form = MakeForm();
    const QFontInfo info(form->font());
    QCOMPARE(info.pixelSize(), 12);
    QVERIFY2(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Arabic),
             qPrintable(info.family()));
    QCOMPARE(form->font().families().front(), QStringLiteral("Tahoma"));
    // Every control inherits it, the grid titles included.
    for (const char* name : {"Label1", "EditConnection", "BitBtn1", "Button1", "Memo1"})
        QCOMPARE(QFontInfo(Find<QWidget>(*form, name)->font()).family(), info.family());
}

void TForm1Test::tabOrderRunsFromButton1ToEditConnection()
{
    auto form = MakeForm();
    const QStringList expected = {QStringLiteral("ListBox1"),         QStringLiteral("Button1"),
                                  QStringLiteral("DBGrid1"),          QStringLiteral("DBGrid2"),
                                  QStringLiteral("Memo1"),            QStringLiteral("EditDataBaseName"),
                                  QStringLiteral("EditPathFile"),     QStringLiteral("BitBtn1"),
                                  QStringLiteral("PathFileCustomer"), QStringLiteral("DataBaseName"),
                                  QStringLiteral("EditConnection")};
    QStringList visited;
    QWidget* start = Find<QWidget>(*form, "ListBox1");
    QWidget* widget = start;
    do {
        if (expected.contains(widget->objectName()) && !visited.contains(widget->objectName()))
            visited.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != start);
    QCOMPARE(visited, expected);
}

void TForm1Test::radioButtonsFormOneGroup()
{
    auto form = MakeForm();
    auto* dataBaseName = Find<QRadioButton>(*form, "DataBaseName");
    auto* pathFileCustomer = Find<QRadioButton>(*form, "PathFileCustomer");
    QTest::mouseClick(dataBaseName, Qt::LeftButton);
    QVERIFY(dataBaseName->isChecked());
    QVERIFY(!pathFileCustomer->isChecked());
    QTest::mouseClick(pathFileCustomer, Qt::LeftButton);
    QVERIFY(pathFileCustomer->isChecked());
    QVERIFY(!dataBaseName->isChecked());
}

void TForm1Test::editPathFileTakesNoTyping()
{
    auto form = MakeForm();
    auto* edit = Find<QLineEdit>(*form, "EditPathFile");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("C:\\typed.bqz"));
    QCOMPARE(edit->text(), QString());
}

void TForm1Test::catalogueIsHeldByTheHiddenListBox()
{
    auto form = MakeForm();
    const migration::RunWindow& window = *form;
    QCOMPARE(Find<QListWidget>(*form, "ListBox1")->count(), 390);
    QCOMPARE(window.CatalogueCount(), std::size_t{390});
    QCOMPARE(window.CatalogueItem(0), std::string("PubCompanies"));
    QCOMPARE(window.CatalogueItem(388), std::string("Sla_HavalehDetail"));
    QCOMPARE(window.CatalogueItem(389), std::string());
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, window.CatalogueItem(390));
}

void TForm1Test::chooserStoresTheTrimmedPathAndLeavesTheRadioButtons_data()
{
    QTest::addColumn<bool>("dataBaseNameChecked");
    QTest::addColumn<QString>("earlierPath");  // confirmed before, through the chooser
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("expected");
    QTest::newRow("confirmed") << false << QString() << true << QStringLiteral("/data/customer.bqz")
                               << QStringLiteral("/data/customer.bqz");
    QTest::newRow("blanks and controls around, inner blanks kept")
        << false << QString() << true << QStringLiteral(" \t/data/my customer.bqz \r\n")
        << QStringLiteral("/data/my customer.bqz");
    QTest::newRow("no-break space is not trimmed")
        << false << QString() << true << QStringLiteral(u"/data/a.bqz\u00A0") << QStringLiteral(u"/data/a.bqz\u00A0");
    QTest::newRow("Persian file name") << false << QString() << true
                                       << QStringLiteral(u"/data/\u067E\u0634\u062A\u064A\u0628\u0627\u0646.bqz ")
                                       << QStringLiteral(u"/data/\u067E\u0634\u062A\u064A\u0628\u0627\u0646.bqz");
    QTest::newRow("cancel keeps the earlier path") << false << QStringLiteral("/data/earlier.bqz") << false
                                                   << QString() << QStringLiteral("/data/earlier.bqz");
    QTest::newRow("confirm replaces the earlier path") << false << QStringLiteral("/data/earlier.bqz") << true
                                                       << QStringLiteral("/data/later.bqz")
                                                       << QStringLiteral("/data/later.bqz");
    QTest::newRow("DataBaseName stays checked") << true << QString() << true << QStringLiteral("/data/customer.bqz")
                                                << QStringLiteral("/data/customer.bqz");
    QTest::newRow("cancel with DataBaseName checked")
        << true << QStringLiteral("/data/earlier.bqz") << false << QString() << QStringLiteral("/data/earlier.bqz");
}

void TForm1Test::chooserStoresTheTrimmedPathAndLeavesTheRadioButtons()
{
    QFETCH(bool, dataBaseNameChecked);
    QFETCH(QString, earlierPath);
    QFETCH(bool, confirmed);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);

    std::optional<QString> answer;
    int asked = 0;
    auto form = MakeForm({}, [&]() {
        ++asked;
        return answer;
    });
    auto* bitBtn1 = Find<QPushButton>(*form, "BitBtn1");
    if (!earlierPath.isNull()) {
        answer = earlierPath;
        QTest::mouseClick(bitBtn1, Qt::LeftButton);
    }
    if (dataBaseNameChecked)
        QTest::mouseClick(Find<QRadioButton>(*form, "DataBaseName"), Qt::LeftButton);

    answer = confirmed ? std::optional<QString>(chosen) : std::nullopt;
    const int askedBefore = asked;
    QTest::mouseClick(bitBtn1, Qt::LeftButton);

    QCOMPARE(asked, askedBefore + 1);
    QCOMPARE(Find<QLineEdit>(*form, "EditPathFile")->text(), expected);
    QCOMPARE(form->BackupPathText(), expected.toStdString());
    QCOMPARE(Find<QRadioButton>(*form, "DataBaseName")->isChecked(), dataBaseNameChecked);
    QCOMPARE(Find<QRadioButton>(*form, "PathFileCustomer")->isChecked(), !dataBaseNameChecked);
}

void TForm1Test::openDialog1OffersTheBackupFilter()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString backup = folder.filePath(QStringLiteral("customer.bqz"));
    QFile file(backup);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    auto form = MakeForm();
    auto* dialog = Find<QFileDialog>(*form, "OpenDialog1");
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("*.bqz (*.bqz)")});
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->setDirectory(folder.path());

    bool sawDialog = false;
    apptest::WhenModalShows([&](QWidget* modal) {
        sawDialog = modal == dialog;
        dialog->selectFile(backup);
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    QTest::mouseClick(Find<QPushButton>(*form, "BitBtn1"), Qt::LeftButton);
    QVERIFY(sawDialog);
    QCOMPARE(Find<QLineEdit>(*form, "EditPathFile")->text(), backup);

    apptest::WhenModalShows([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QTest::mouseClick(Find<QPushButton>(*form, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(Find<QLineEdit>(*form, "EditPathFile")->text(), backup);
}

void TForm1Test::runReadsTheInputsAsUtf8()
{
    std::string connection;
    std::string databaseName;
    bool dataBaseNameChecked = true;
    const migration::RunWindow* seenWindow = nullptr;
    auto form = MakeForm([&](migration::RunWindow& window, migration::FormComponents&) {
        seenWindow = &window;
        connection = window.ConnectionText();
        databaseName = window.DatabaseNameText();
        dataBaseNameChecked = window.DatabaseNameChecked();
    });
    Find<QLineEdit>(*form, "EditConnection")->setText(QStringLiteral(" Server=127.0.0.1 "));
    Find<QLineEdit>(*form, "EditDataBaseName")->setText(QStringLiteral(u"\u0641\u0631\u0648\u0634"));
    QTest::mouseClick(Find<QPushButton>(*form, "Button1"), Qt::LeftButton);
    QCOMPARE(seenWindow, static_cast<const migration::RunWindow*>(form.get()));
    // The window hands over the texts as typed; trimming belongs to the run.
    QCOMPARE(connection, std::string(" Server=127.0.0.1 "));
    QCOMPARE(databaseName, std::string("\xD9\x81\xD8\xB1\xD9\x88\xD8\xB4"));
    QVERIFY(!dataBaseNameChecked);
}

void TForm1Test::logBoxIsReplacedAndPaintedAtOnce()
{
    auto form = MakeForm();
    auto* memo = Find<QPlainTextEdit>(*form, "Memo1");
    auto* edit = Find<QLineEdit>(*form, "EditDataBaseName");
    PaintCounter paints;
    memo->viewport()->installEventFilter(&paints);
    QTest::qWait(0);
    paints.count = 0;

    // A key press waiting in the queue must stay there while the lines are
    // replaced: painting may not hand control back to the event loop.
    edit->setFocus();
    QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    form->ReplaceLogLines({"insert into DerevEvivEdoriv..[branch] (", "\xD9\x81", "from BeforVaviDB..branch"});

    QVERIFY(paints.count >= 1);
    QCOMPARE(memo->toPlainText(),
             QStringLiteral(u"insert into DerevEvivEdoriv..[branch] (\n\u0641\nfrom BeforVaviDB..branch"));
    QCOMPARE(edit->text(), QStringLiteral("Vavi"));
    memo->viewport()->removeEventFilter(&paints);
}

void TForm1Test::logBoxKeepsMemo1UntilTheRunWrites()
{
    int runs = 0;
    auto form = MakeForm([&](migration::RunWindow& window, migration::FormComponents&) {
        if (++runs == 2)
            window.ReplaceLogLines({"CREATE DATABASE DerevEvivEdoriv"});
    });
    auto* memo = Find<QPlainTextEdit>(*form, "Memo1");
    QTest::mouseClick(Find<QPushButton>(*form, "Button1"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("Memo1"));
    QTest::mouseClick(Find<QPushButton>(*form, "Button1"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("CREATE DATABASE DerevEvivEdoriv"));
    QTest::mouseClick(Find<QPushButton>(*form, "Button1"), Qt::LeftButton);
    QCOMPARE(memo->toPlainText(), QStringLiteral("CREATE DATABASE DerevEvivEdoriv"));
}

void TForm1Test::successfulRunShowsItsNoticeAndClosesTheWindow()
{
    auto form = MakeForm([](migration::RunWindow& window, migration::FormComponents&) {
        window.ShowNotice(reinterpret_cast<const char*>(
            u8"\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
            u8"\u0627\u0646\u062C\u0627\u0645 \u0634\u062F."));
        window.CloseWindow();
    });
    SeenDialog seen;
    apptest::ReadNextMessage(seen);
    QTest::mouseClick(Find<QPushButton>(*form, "Button1"), Qt::LeftButton);
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, kCompletion);
    QCOMPARE(seen.title, kTitle);
    QVERIFY(!form->isVisible());
}

void TForm1Test::escapingErrorGoesToTheErrorDisplay_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("server text ending in a period")
        << QByteArray("Database 'BeforVaviDB' does not exist. Make sure that the name is entered correctly.")
        << QStringLiteral("Database 'BeforVaviDB' does not exist. Make sure that the name is entered correctly.");
    QTest::newRow("ending in an apostrophe")
        << QByteArray("Could not find stored procedure 'x'") << QStringLiteral("Could not find stored procedure 'x'");
    QTest::newRow("ending in a letter") << QByteArray("QInsert: Field 'name' not found")
                                        << QStringLiteral("QInsert: Field 'name' not found.");
    QTest::newRow("Persian text gets a period")
        << QByteArray("\xD8\xAE\xD8\xB7\xD8\xA7") << QStringLiteral(u"\u062E\u0637\u0627.");
    QTest::newRow("ending in a closing parenthesis") << QByteArray("List index out of bounds (390)")
                                                     << QStringLiteral("List index out of bounds (390)");
    QTest::newRow("markup shown as written") << QByteArray("Incorrect syntax near '<b>'")
                                             << QStringLiteral("Incorrect syntax near '<b>'");
}

void TForm1Test::escapingErrorGoesToTheErrorDisplay()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    int runs = 0;
    auto form = MakeForm([&](migration::RunWindow& window, migration::FormComponents&) {
        ++runs;
        window.ReplaceLogLines({"insert into DerevEvivEdoriv..[branch]"});
        throw std::runtime_error(message.toStdString());
    });
    auto* button1 = Find<QPushButton>(*form, "Button1");

    SeenDialog seen;
    apptest::ReadNextMessage(seen);
    QTest::mouseClick(button1, Qt::LeftButton);
    QVERIFY(seen.shown);
    QCOMPARE(seen.className, QStringLiteral("QMessageBox"));
    QCOMPARE(seen.text, shown);
    QCOMPARE(seen.title, kTitle);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});

    // The window stays, keeps the log box, and Run starts a whole new run.
    QVERIFY(form->isVisible());
    QVERIFY(form->isEnabled());
    QCOMPARE(Find<QPlainTextEdit>(*form, "Memo1")->toPlainText(), QStringLiteral("insert into DerevEvivEdoriv..[branch]"));
    SeenDialog again;
    apptest::ReadNextMessage(again, Dismissal::PressEscape);
    QTest::mouseClick(button1, Qt::LeftButton);
    QCOMPARE(runs, 2);
    QVERIFY(again.shown);
    QCOMPARE(again.text, shown);
}

void TForm1Test::errorInTheChooserGoesToTheErrorDisplay()
{
    auto form = MakeForm({}, []() -> std::optional<QString> { throw std::runtime_error("Access denied"); });
    SeenDialog seen;
    apptest::ReadNextMessage(seen);
    QTest::mouseClick(Find<QPushButton>(*form, "BitBtn1"), Qt::LeftButton);
    QVERIFY(seen.shown);
    QCOMPARE(seen.text, QStringLiteral("Access denied."));
    QCOMPARE(Find<QLineEdit>(*form, "EditPathFile")->text(), QString());
    QVERIFY(form->isVisible());
}
