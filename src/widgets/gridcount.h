#pragma once

#include <QLabel>

class TDBGrid;

// A window's status line under a grid: "Записей: M" while the grid shows
// every record, "Показано N из M" while filters hide some. It follows every
// change of the rows: reopens, refreshes, filters.
class GridCount : public QLabel {
    Q_OBJECT
public:
    GridCount(TDBGrid* grid, QWidget* parent);

    static QString countText(int shown, int total, bool filtered);

private:
    void follow();
    TDBGrid* grid;
};
