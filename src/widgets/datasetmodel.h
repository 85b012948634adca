#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <span>
#include <vector>

#include "datasource.h"

namespace db {
class Dataset;
class Field;
} // namespace db

// A read-only table model over a dataset's snapshot: one column per visible
// field (or the one field asked for), titled with its display label. It reads
// cells on demand, so a million rows cost nothing until they are shown.
// Sorted by a column, its rows are the dataset's records in that order: the
// dataset itself, and so every other view of it, keeps its own.
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject* parent = nullptr);

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const { return source; }
    db::Dataset* dataset() const;
    // Shows only the named field instead of every visible one; empty for all.
    void setOnlyField(const QString& fieldName);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    db::Field* fieldAt(int column) const;

    // Shows the rows in the order of a column (-1: the dataset's own order).
    // The order is kept through reopens while the column's field is there.
    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return sorted; }
    Qt::SortOrder sortOrder() const { return direction; }
    // The record of the dataset shown in a row, and the row a record is shown in.
    int recordAt(int row) const { return order.empty() || row < 0 || row >= rows ? row : order[std::size_t(row)]; }
    int rowOf(int record) const
    {
        return position.empty() || record < 0 || record >= rows ? record : position[std::size_t(record)];
    }
    // The records in the order shown; empty while that is the dataset's own.
    std::span<const int> shownOrder() const { return order; }

signals:
    // The row showing the dataset's current record.
    void currentRowChanged(int row);

private:
    void reload();
    void reread();
    void arrange();
    void onCurrentChanged(int row);
    QPointer<db::DataSource> source;
    std::vector<db::Field*> columns;
    QString onlyField;
    int rows = 0;
    int currentRow = -1;   // the dataset's current record
    QString sortField;
    int sorted = -1;
    Qt::SortOrder direction = Qt::AscendingOrder;
    std::vector<int> order, position;
};
