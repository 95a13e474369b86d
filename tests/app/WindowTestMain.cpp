// Runs one suite of window tests, named by the first argument; the rest of
// the arguments go to Qt Test.
#include "GridTest.h"
#include "NoticeTest.h"
#include "RealRunTest.h"
#include "StandinRunTest.h"
#include "TForm1Test.h"
#include "WindowPictureTest.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TForm1Test|RealRunTest|StandinRunTest|NoticeTest|GridTest|WindowPictureTest [qtest options]\n", argv[0]);
        return 2;
    }
    const char* suite = argv[1];
    std::unique_ptr<QObject> test;
    if (std::strcmp(suite, "TForm1Test") == 0)
        test = std::make_unique<TForm1Test>();
    else if (std::strcmp(suite, "RealRunTest") == 0)
        test = std::make_unique<RealRunTest>();
    else if (std::strcmp(suite, "StandinRunTest") == 0)
        test = std::make_unique<StandinRunTest>();
    else if (std::strcmp(suite, "NoticeTest") == 0)
        test = std::make_unique<NoticeTest>();
    else if (std::strcmp(suite, "GridTest") == 0)
        test = std::make_unique<GridTest>();
    else if (std::strcmp(suite, "WindowPictureTest") == 0)
        test = std::make_unique<WindowPictureTest>(QStringLiteral(WINDOW_PICTURE_PATH));
    if (!test) {
        std::fprintf(stderr, "unknown suite %s\n", suite);
        return 2;
    }
    std::vector<char*> rest{argv[0]};
    rest.insert(rest.end(), argv + 2, argv + argc);
    return QTest::qExec(test.get(), static_cast<int>(rest.size()), rest.data());
}
