#include "migration/MigrationSteps.h"

#include "migration/Trimmed.h"

namespace migration {

void ClosingBackup(FormComponents& components, const std::string& targetDatabase,
                   const std::string& programDirectory, const calendar::LocalClock& clock)
{
    SetStatementLines(components.QInsert, ClosingBackupLines(Trimmed(targetDatabase), programDirectory,
                                                              calendar::BackupTimeStamp(clock)));
    components.QInsert.ExecuteBatch();
}

}  // namespace migration
