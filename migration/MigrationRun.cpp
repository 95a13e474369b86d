#include "migration/MigrationRun.h"

#include "migration/MigrationSteps.h"
#include "migration/Trimmed.h"

#include <exception>

namespace migration {

namespace {

// Takes the connection down and up again with the typed connection string.
bool Connect(FormComponents& components, const std::string& connectionString)
{
    try {
        components.ADOConnection1.SetConnected(false);
        components.ADOConnection1.SetConnectionString(connectionString);
        components.ADOConnection1.SetConnected(true);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void Button1Click(RunWindow& window, FormComponents& components, const RunEnvironment& environment)
{
    if (window.DatabaseNameChecked() && Trimmed(window.DatabaseNameText()).empty()) {
        window.ShowNotice(kChooseDatabaseNameMessage);
        return;
    }
    const std::string connectionString = Trimmed(window.ConnectionText());
    if (connectionString.empty()) {
        window.ShowNotice(kEnterConnectionStringMessage);
        return;
    }
    if (!Connect(components, connectionString)) {
        window.ShowNotice(kNoConnectionMessage);
        return;
    }

    DropWorkDatabases(components);

    const std::string programDirectory = Trimmed(environment.programDirectory);
    const std::string target = kTargetDatabase;
    PrepareWorkDatabase(components, window, target, programDirectory + kSchemaBackupFile, programDirectory);

    std::string source;
    if (window.PathFileCustomerChecked()) {
        PrepareWorkDatabase(components, window, kSourceWorkDatabase, Trimmed(window.BackupPathText()),
                            programDirectory);
        source = kSourceWorkDatabase;
    } else {
        source = Trimmed(window.DatabaseNameText());
    }

    const std::size_t count = window.CatalogueCount();
    for (std::size_t index = 0; index < count; ++index)
        CopyTable(components, window, window.CatalogueItem(index), source, target);

    ClosingBackup(components, target, programDirectory, environment.clock);

    window.ShowNotice(kCompletedMessage);
    window.CloseWindow();
}

}  // namespace migration
