#pragma once

#include <QObject>

class NoticeTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheTextUnchangedWithTitleAndOneOk_data();
    void showsTheTextUnchangedWithTitleAndOneOk();
    void okIsDefaultAndCancel_data();
    void okIsDefaultAndCancel();
    void longTextWrapsAtHalfTheScreenWidth();
    void dialogIsCentredOnTheScreen();
    void errorDisplayHasStopIconTitleAndOneOk();
};
