#include "app/TForm1.h"

#include "app/ErrorDisplay.h"
#include "app/NoticeDialog.h"
#include "app/TrimmedText.h"
#include "migration/RunLog.h"
#include "migration/TableCatalogue.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace app {

namespace {

constexpr QPoint kWindowPosition{216, 58};
// The outer size 816 x 671 less a standard frame, at 96 dpi.
constexpr QSize kClientSize{800, 632};
constexpr int kFontPixelHeight = 12;
constexpr int kListBoxItemHeight = 14;

const QString kDefaultConnection =
    QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master");
const QString kChooseBackupCaption = QStringLiteral(
    u"\u0627\u0646\u062A\u062E\u0627\u0628 \u0641\u0627\u064A\u0644 "
    u"\u067E\u0634\u062A\u064A\u0628\u0627\u0646 \u06A9\u0627\u0631\u0628\u0631");
const QString kRunCaption = QStringLiteral(u"\u0627\u062C\u0631\u0627");
const QString kBackupFilter = QStringLiteral("*.bqz (*.bqz)");

// "Tahoma" at 12 pixels; where the platform's matching lands on a family
// without Arabic script, the first family that has it takes over, so the
// Persian captions never fall back glyph by glyph to mixed fonts.
QFont WindowFont()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(kFontPixelHeight);
    font.setStyleHint(QFont::SansSerif);
    const QString matched = QFontInfo(font).family();
    if (QFontDatabase::writingSystems(matched).contains(QFontDatabase::Arabic))
        return font;
    const QStringList arabicFamilies = QFontDatabase::families(QFontDatabase::Arabic);
    if (!arabicFamilies.isEmpty())
        font.setFamilies({QStringLiteral("Tahoma"), arabicFamilies.front()});
    return font;
}

template <typename Widget>
Widget* Place(QWidget* window, const char* name, const QRect& geometry)
{
    auto* widget = new Widget(window);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

TForm1::TForm1(QString applicationTitle, RunFunction run, BackupFileChooser chooseBackupFile, QWidget* parent)
    : QWidget(parent),
      applicationTitle_(std::move(applicationTitle)),
      run_(std::move(run)),
      chooseBackupFile_(std::move(chooseBackupFile))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("RuviruDira"));
    setFont(WindowFont());
    move(kWindowPosition);
    setFixedSize(kClientSize);

    CreateControls();
    FillCatalogue();
    SetTabOrder();
    SetGridSources(&sourceColumns_, &destinationColumns_);

    connect(Button1, &QPushButton::clicked, this,
            [this] { RunHandler(this, applicationTitle_, [this] { Button1Click(Button1); }); });
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunHandler(this, applicationTitle_, [this] { BitBtn1Click(BitBtn1); }); });
}

TForm1::~TForm1() = default;

void TForm1::CreateControls()
{
    Label1 = Place<QLabel>(this, "Label1", {24, 12, 106, 14});
    Label1->setText(QStringLiteral("Connection String :"));
    // An auto-sized label: 106 pixels wide in Tahoma, wider where the
    // substitute font needs it, so the caption is never cut.
    Label1->resize(std::max(Label1->width(), Label1->sizeHint().width()), Label1->height());

    EditConnection = Place<QLineEdit>(this, "EditConnection", {193, 9, 481, 22});
    EditConnection->setText(kDefaultConnection);
    EditConnection->setCursorPosition(0);
    Label1->setBuddy(EditConnection);

    // Both radio buttons sit directly on the window and so form one group.
    DataBaseName = Place<QRadioButton>(this, "DataBaseName", {26, 55, 113, 17});
    DataBaseName->setText(QStringLiteral("DataBaseName"));

    EditDataBaseName = Place<QLineEdit>(this, "EditDataBaseName", {193, 53, 121, 22});
    EditDataBaseName->setText(QStringLiteral("Vavi"));

    PathFileCustomer = Place<QRadioButton>(this, "PathFileCustomer", {24, 92, 131, 17});
    PathFileCustomer->setText(QStringLiteral("Path File Backup"));
    PathFileCustomer->setChecked(true);

    EditPathFile = Place<QLineEdit>(this, "EditPathFile", {193, 89, 340, 22});
    EditPathFile->setReadOnly(true);

    BitBtn1 = Place<QPushButton>(this, "BitBtn1", {534, 84, 138, 32});
    BitBtn1->setText(kChooseBackupCaption);

    Button1 = Place<QPushButton>(this, "Button1", {224, 144, 195, 49});
    Button1->setText(kRunCaption);

    Memo1 = Place<QPlainTextEdit>(this, "Memo1", {432, 144, 329, 145});
    Memo1->setPlainText(QStringLiteral("Memo1"));
    Memo1->setTabChangesFocus(true);

    DSQSelFieldDetailSource = new RowSourceModel(this);
    DSQSelFieldDetailSource->setObjectName(QStringLiteral("DSQSelFieldDetailSource"));
    DSQSelFieldDetailDestination = new RowSourceModel(this);
    DSQSelFieldDetailDestination->setObjectName(QStringLiteral("DSQSelFieldDetailDestination"));

    DBGrid1 = Place<QTableView>(this, "DBGrid1", {8, 312, 297, 289});
    DBGrid2 = Place<QTableView>(this, "DBGrid2", {432, 312, 297, 289});
    for (auto [grid, model] : {std::pair{DBGrid1, DSQSelFieldDetailSource},
                               std::pair{DBGrid2, DSQSelFieldDetailDestination}}) {
        grid->setModel(model);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->verticalHeader()->hide();
    }

    ListBox1 = Place<QListWidget>(this, "ListBox1", {16, 208, 233, 89});
    ListBox1->hide();

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // Description and pattern are both "*.bqz"; the pattern is not shown twice.
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog1->setNameFilter(kBackupFilter);
}

void TForm1::FillCatalogue()
{
    for (std::size_t i = 0; i < migration::TableCatalogueCount(); ++i) {
        const std::string_view entry = migration::TableCatalogueEntry(i);
        auto* item = new QListWidgetItem(QString::fromUtf8(entry.data(), static_cast<qsizetype>(entry.size())));
        item->setSizeHint(QSize(0, kListBoxItemHeight));
        ListBox1->addItem(item);
    }
}

void TForm1::SetTabOrder()
{
    QWidget* const order[] = {ListBox1,     Button1, DBGrid1,          DBGrid2,      Memo1,         EditDataBaseName,
                              EditPathFile, BitBtn1, PathFileCustomer, DataBaseName, EditConnection};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TForm1::SetGridSources(GridRowSource* source, GridRowSource* destination)
{
    DSQSelFieldDetailSource->SetSource(source);
    DSQSelFieldDetailDestination->SetSource(destination);
}

void TForm1::Button1Click(QObject*)
{
    if (run_)
        run_(*this, components_);
}

void TForm1::BitBtn1Click(QObject*)
{
    const std::optional<QString> chosen = chooseBackupFile_ ? chooseBackupFile_() : ChooseWithOpenDialog1();
    if (chosen)
        EditPathFile->setText(TrimmedText(*chosen));
}

std::optional<QString> TForm1::ChooseWithOpenDialog1()
{
    if (OpenDialog1->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return files.front();
}

std::string TForm1::ConnectionText() const { return EditConnection->text().toStdString(); }
std::string TForm1::DatabaseNameText() const { return EditDataBaseName->text().toStdString(); }
std::string TForm1::BackupPathText() const { return EditPathFile->text().toStdString(); }
bool TForm1::DatabaseNameChecked() const { return DataBaseName->isChecked(); }
bool TForm1::PathFileCustomerChecked() const { return PathFileCustomer->isChecked(); }
std::size_t TForm1::CatalogueCount() const { return static_cast<std::size_t>(ListBox1->count()); }

std::string TForm1::CatalogueItem(std::size_t index) const
{
    if (index >= CatalogueCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return ListBox1->item(static_cast<int>(index))->text().toStdString();
}

void TForm1::ReplaceLogLines(const std::vector<std::string>& lines)
{
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        text.append(QString::fromStdString(line));
    Memo1->setPlainText(text.join(QLatin1Char('\n')));
    // The run holds the event loop until the statement is done; paint now so
    // that the statement is on screen while it runs. repaint() paints without
    // handing control to the event loop, so no input from the operator gets in.
    Memo1->viewport()->repaint();
}

void TForm1::ShowNotice(const std::string& text)
{
    ShowNoticeDialog(this, applicationTitle_, QString::fromStdString(text));
}

void TForm1::CloseWindow() { close(); }

TForm1::RunFunction MigrationRun(migration::RunEnvironment environment, std::string runLogPath)
{
    return [environment = std::move(environment), runLogPath = std::move(runLogPath)](
               migration::RunWindow& window, migration::FormComponents& components) {
        if (runLogPath.empty())
            migration::Button1Click(window, components, environment);
        else
            migration::Button1ClickWithRunLog(window, components, environment, runLogPath);
    };
}

void TForm1::ColumnDescriptionsChanged()
{
    // Painted along with the log box, which the run repaints at once.
    DSQSelFieldDetailSource->Refresh();
    DSQSelFieldDetailDestination->Refresh();
}

}  // namespace app
