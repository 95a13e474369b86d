#pragma once

#include <QObject>

// Form1 with the real migration run against the stand-in SQL Server,
// started on a free loopback port for each test.
class StandinRunTest : public QObject {
    Q_OBJECT
private slots:
    void refusedLoginGivesTheFixedMessageAndSendsNothing();
    void failingRunShowsTheServerErrorAndRunsAgain();
    void fullRunEndsWithTheBackupAndClosesTheWindow_data();
    void fullRunEndsWithTheBackupAndClosesTheWindow();
};
