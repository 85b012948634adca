#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <span>
#include <vector>

#include "datasource.h"
#include "rowfilter.h"

namespace db {
class Dataset;
class Field;
} // namespace db

// A read-only table model over a dataset's snapshot: one column per visible
// field (or the one field asked for), titled with its display label. It reads
// cells on demand, so a million rows cost nothing until they are shown.
// Sorted by a column, its rows are the dataset's records in that order: the
// dataset itself, and so every other view of it, keeps its own. Filtered,
// it shows only the records that pass every filter, in the order shown; the
// filters, like the sort, are kept through reopens and are the model's own.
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
    // The record of the dataset shown in a row, and the row a record is
    // shown in (-1 for one the filters hide).
    int recordAt(int row) const
    {
        if (row < 0 || row >= rows)
            return row;
        return filtering ? shown[std::size_t(row)] : order.empty() ? row : order[std::size_t(row)];
    }
    int rowOf(int record) const;
    // The records in the order shown; empty while that is the dataset's own
    // and nothing is filtered (filtered() tells it from an empty filter's).
    std::span<const int> shownOrder() const { return filtering ? std::span<const int>(shown) : order; }

    // Adds a filter: the records whose cell of the column shows the same as
    // the given row's. Filters by value add up.
    void addValueFilter(int column, int row);
    // What is typed for each column (by column; empty for none). Returns the
    // columns whose text cannot be read: they filter nothing.
    std::vector<int> setTypedFilters(const std::vector<QString>& texts);
    // Every filter off, the typed ones too.
    void clearFilters();
    bool hasValueFilters() const { return !valueFilters.empty(); }
    // Whether any filter hides rows now, and how many records there are in all.
    bool filtered() const { return filtering; }
    int totalRows() const { return total; }

signals:
    // The row showing the dataset's current record.
    void currentRowChanged(int row);
    // The records shown or their number may have changed: after a reopen,
    // a refresh, a filter.
    void countsChanged();

private:
    void reload();
    void reread();
    void arrange();
    void applyFilters();
    void onCurrentChanged(int row);
    void refilter();
    // A record hidden by the filters is not left current: the first shown is.
    void keepCurrentShown();
    QPointer<db::DataSource> source;
    std::vector<db::Field*> columns;
    QString onlyField;
    int rows = 0;
    int currentRow = -1;   // the dataset's current record
    QString sortField;
    int sorted = -1;
    Qt::SortOrder direction = Qt::AscendingOrder;
    std::vector<int> order, position;
    int total = 0;
    // Filters by field name, so that they outlive a reopen that drops a column.
    std::vector<std::pair<QString, db::CellFilter>> valueFilters;
    std::vector<std::pair<QString, QString>> typedFilters;
    bool filtering = false;
    std::vector<int> shown;   // while filtering: the records shown, in their order
};
