// The one main window, Form1: the inputs of a migration run, the Run button,
// the backup-file chooser, the log box, the two column grids and the hidden
// table catalogue. The run reaches it only through migration::RunWindow.
#pragma once

#include "app/QueryGridSource.h"
#include "app/RowSourceModel.h"
#include "migration/FormComponents.h"
#include "migration/MigrationRun.h"
#include "migration/RunWindow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace app {

class TForm1 : public QWidget, public migration::RunWindow {
    Q_OBJECT
public:
    // What pressing Run does with the window and its non-visual components.
    using RunFunction = std::function<void(migration::RunWindow&, migration::FormComponents&)>;
    // Asks the operator for a backup file; nothing when cancelled.
    using BackupFileChooser = std::function<std::optional<QString>()>;

    // chooseBackupFile defaults to OpenDialog1.
    TForm1(QString applicationTitle, RunFunction run, BackupFileChooser chooseBackupFile = {},
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Click handlers. An error escaping either goes to the error display when
    // the handler runs from a click; called directly, it reaches the caller.
    void Button1Click(QObject* sender);
    void BitBtn1Click(QObject* sender);

    // What DBGrid1 and DBGrid2 show; at start the column description queries
    // QSelFieldDetailSource and QSelFieldDetailDestination.
    void SetGridSources(GridRowSource* source, GridRowSource* destination);

    // The connection and the statement objects, created with the window.
    migration::FormComponents& Components() { return components_; }

    const QString& ApplicationTitle() const { return applicationTitle_; }

    // migration::RunWindow
    std::string ConnectionText() const override;
    std::string DatabaseNameText() const override;
    std::string BackupPathText() const override;
    bool DatabaseNameChecked() const override;
    bool PathFileCustomerChecked() const override;
    std::size_t CatalogueCount() const override;
    std::string CatalogueItem(std::size_t index) const override;
    void ReplaceLogLines(const std::vector<std::string>& lines) override;
    void ShowNotice(const std::string& text) override;
    void CloseWindow() override;
    void ColumnDescriptionsChanged() override;

private:
    void CreateControls();
    void FillCatalogue();
    void SetTabOrder();
    std::optional<QString> ChooseWithOpenDialog1();

    QString applicationTitle_;
    migration::FormComponents components_;
    QueryGridSource sourceColumns_{components_.QSelFieldDetailSource};
    QueryGridSource destinationColumns_{components_.QSelFieldDetailDestination};
    RunFunction run_;
    BackupFileChooser chooseBackupFile_;

    QLabel* Label1 = nullptr;
    QLineEdit* EditConnection = nullptr;
    QRadioButton* DataBaseName = nullptr;
    QLineEdit* EditDataBaseName = nullptr;
    QRadioButton* PathFileCustomer = nullptr;
    QLineEdit* EditPathFile = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QTableView* DBGrid2 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    RowSourceModel* DSQSelFieldDetailSource = nullptr;
    RowSourceModel* DSQSelFieldDetailDestination = nullptr;
};

// The migration run, in the given program directory and with the given clock.
// `runLogPath` empty: the run as it always was; otherwise every statement and
// the outcome are appended there as JSON lines.
TForm1::RunFunction MigrationRun(migration::RunEnvironment environment, std::string runLogPath = {});

}  // namespace app
