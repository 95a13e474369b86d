// Records every message window (the notice or the error display) that opens
// while the recorder lives, and dismisses each with its OK button. For runs
// that may show more than one message, or unexpectedly several.
#pragma once

#include "ModalDialogs.h"

#include <QObject>
#include <QTimer>
#include <QVector>

namespace apptest {

class MessageRecorder : public QObject {
public:
    MessageRecorder();
    QVector<SeenDialog> messages;
    QStringList Texts() const;

private:
    void Poll();
    QTimer timer_;
};

}  // namespace apptest
