#pragma once

#include "sheetcheck.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableView;

// The window "Загрузка списка": what a check of a sheet found, before
// anything is written. How many rows can be loaded, each refused row with
// its number in the sheet and why; "Загрузить N записей" (disabled when
// none can be) accepts, "Отмена" rejects.
class TLoadList : public QDialog {
    Q_OBJECT
public:
    TLoadList(const loading::SheetCheck& check, QWidget* parent = nullptr);

    QLabel* CountLabel;
    QTableView* RefusedList;
    QPushButton* LoadButton;
    QPushButton* CancelButton;
};
