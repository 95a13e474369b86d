#pragma once

#include <QObject>

// Form1 with the real migration run, for what needs no server: the input
// checks and a connection that cannot be made.
class RealRunTest : public QObject {
    Q_OBJECT
private slots:
    void inputChecksShowOnlyTheFirstFailingMessage_data();
    void inputChecksShowOnlyTheFirstFailingMessage();
    void failedConnectionGivesTheFixedMessage_data();
    void failedConnectionGivesTheFixedMessage();
};
