#pragma once

#include <QObject>
#include <QString>

// Renders Form1 at start to a PNG kept in the build tree for people to look
// at; nothing compares its pixels.
class WindowPictureTest : public QObject {
    Q_OBJECT
public:
    explicit WindowPictureTest(QString path) : path_(std::move(path)) {}
private slots:
    void windowAtStartIsRendered();

private:
    QString path_;
};
