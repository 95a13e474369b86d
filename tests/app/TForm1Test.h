#pragma once

#include <QObject>

class TForm1Test : public QObject {
    Q_OBJECT
private slots:
    void controlsStandWhereTheLayoutPutsThem_data();
    void controlsStandWhereTheLayoutPutsThem();
    void windowStartsWithItsDefaults();
    void fontIsTahomaTwelvePixelsWithArabicScript();
    void tabOrderRunsFromButton1ToEditConnection();
    void radioButtonsFormOneGroup();
    void editPathFileTakesNoTyping();
    void catalogueIsHeldByTheHiddenListBox();
    void chooserStoresTheTrimmedPathAndLeavesTheRadioButtons_data();
    void chooserStoresTheTrimmedPathAndLeavesTheRadioButtons();
    void openDialog1OffersTheBackupFilter();
    void runReadsTheInputsAsUtf8();
    void logBoxIsReplacedAndPaintedAtOnce();
    void logBoxKeepsMemo1UntilTheRunWrites();
    void successfulRunShowsItsNoticeAndClosesTheWindow();
    void escapingErrorGoesToTheErrorDisplay_data();
    void escapingErrorGoesToTheErrorDisplay();
    void errorInTheChooserGoesToTheErrorDisplay();
};
