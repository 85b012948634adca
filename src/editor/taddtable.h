#pragma once

#include <QDialog>

// The record editor: one modal form that adds or changes a record of any
// table, laid out for the table named by EditTag.
class TAddTable : public QDialog {
    Q_OBJECT
public:
    explicit TAddTable(QWidget* parent = nullptr);
};

extern TAddTable* AddTable;
