#pragma once

#include <QObject>

class GridTest : public QObject {
    Q_OBJECT
private slots:
    void closedSourceShowsNothing();
    void openSourceShowsEveryFieldInDeclaredOrder();
    void gridFollowsTheSourceAsItChanges();
    void cellsCannotBeEdited();
    void titlesUseTheWindowFont();
    void gridsArePaintedWithTheLogBox();
};
