#include "WindowPictureTest.h"

#include "ModalDialogs.h"
#include "app/TForm1.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

void WindowPictureTest::windowAtStartIsRendered()
{
    app::TForm1 form(QStringLiteral("Vodarezurev"), {});
    QVERIFY(apptest::ShowAndExpose(form));
    const QImage picture = form.grab().toImage();
    QCOMPARE(picture.size(), QSize(800, 632) * picture.devicePixelRatio());
    QVERIFY(picture.save(path_, "PNG"));
    qInfo("window picture (platform %s): %s", qPrintable(QGuiApplication::platformName()), qPrintable(path_));
}
