#pragma once

#include <QTableView>

namespace db {
class DataSource;
}
class DatasetModel;

// A data grid: the visible fields of the bound dataset as columns titled with
// their display labels, a row indicator, fixed row heights, and the dataset's
// one current row shared with every other view of it. It never edits in
// place: records change only through the program's procedures.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;

    // Whole-row selection, as the policy window's grids have it.
    void setRowSelect(bool on);

protected:
    bool focusNextPrevChild(bool next) override;

signals:
    // A left mouse click on a data cell, after its row has become current.
    void cellClick(const QModelIndex& index);

private:
    void sizeColumns();
    void followDataset(int row);
    void moveDataset(const QModelIndex& current);
    DatasetModel* gridModel;
};
