#include "app/ApplicationTitle.h"
#include "app/TForm1.h"

#include <QApplication>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // Support staff can have the run recorded; unset, the window records nothing.
    const char* runLog = std::getenv("VODAREZUREV_RUN_LOG");
    app::TForm1 Form1(app::ApplicationTitle(QCoreApplication::applicationFilePath()),
                      app::MigrationRun({migration::ProgramDirectory(), calendar::SystemLocalTime},
                                       runLog ? runLog : ""));
    Form1.show();
    return application.exec();
}
