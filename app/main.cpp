#include "app/ApplicationTitle.h"
#include "app/TForm1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::TForm1 Form1(app::ApplicationTitle(QCoreApplication::applicationFilePath()),
                      app::MigrationRun({migration::ProgramDirectory(), calendar::SystemLocalTime}));
    Form1.show();
    return application.exec();
}
