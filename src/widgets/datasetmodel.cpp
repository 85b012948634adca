#include "datasetmodel.h"

#include "dataset.h"
#include "datasource.h"
#include "roworder.h"

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

db::Dataset* DatasetModel::dataset() const
{
    return source ? source->dataSet() : nullptr;
}

void DatasetModel::setDataSource(db::DataSource* newSource)
{
    if (source)
        disconnect(source, nullptr, this, nullptr);
    source = newSource;
    if (source) {
        connect(source, &db::DataSource::rowsChanged, this, &DatasetModel::reread);
        connect(source, &db::DataSource::currentChanged, this, &DatasetModel::onCurrentChanged);
    }
    reload();
}

void DatasetModel::setOnlyField(const QString& fieldName)
{
    onlyField = fieldName;
    reload();
}

void DatasetModel::reload()
{
    beginResetModel();
    columns.clear();
    rows = 0;
    currentRow = -1;
    sorted = -1;
    if (db::Dataset* d = dataset()) {
        for (const auto& f : d->fields())
            if (onlyField.isEmpty() ? f->visible()
                                    : f->fieldName().compare(onlyField, Qt::CaseInsensitive) == 0)
                columns.push_back(f.get());
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c]->fieldName() == sortField)
                sorted = int(c);
        if (d->active()) {
            rows = d->snapshot().rowCount();
            currentRow = d->recNo();
        }
    }
    if (sorted < 0)
        sortField.clear();
    arrange();
    endResetModel();
}

// A reopen makes the first record current; in a sorted list the first is
// the one shown first.
void DatasetModel::reread()
{
    reload();
    db::Dataset* d = dataset();
    if (!order.empty() && d && d->active() && d->recNo() == 0)
        d->setRecNo(order.front());
}

void DatasetModel::arrange()
{
    order.clear();
    position.clear();
    const db::Dataset* d = dataset();
    if (sorted < 0 || rows == 0 || !d || !d->active())
        return;
    const db::RowSet& s = d->snapshot();
    const db::Field& f = *columns[std::size_t(sorted)];
    order = db::sortedRows(s, f.index(), db::sortAsOf(f, s), direction == Qt::DescendingOrder);
    position.resize(order.size());
    for (std::size_t shown = 0; shown < order.size(); ++shown)
        position[std::size_t(order[shown])] = int(shown);
}

void DatasetModel::setSort(int column, Qt::SortOrder newOrder)
{
    if (!fieldAt(column))
        column = -1;
    if (column == sorted && (column < 0 || newOrder == direction))
        return;
    // A new order of the same rows: the views keep their current record and
    // selection, which follow their records to where they are now shown.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    for (const QModelIndex& i : before)
        records.push_back(recordAt(i.row()));
    sorted = column;
    direction = newOrder;
    sortField = column < 0 ? QString() : columns[std::size_t(column)]->fieldName();
    arrange();
    QModelIndexList after;
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(index(rowOf(records[std::size_t(k)]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DatasetModel::onCurrentChanged(int row)
{
    const int old = rowOf(currentRow);
    currentRow = row;
    const int now = rowOf(row);
    if (old >= 0 && old < rows)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (now >= 0 && now < rows)
        emit headerDataChanged(Qt::Vertical, now, now);
    emit currentRowChanged(now);
}

db::Field* DatasetModel::fieldAt(int column) const
{
    return column >= 0 && column < int(columns.size()) ? columns[std::size_t(column)] : nullptr;
}

int DatasetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows;
}

int DatasetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns.size());
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole || role == Qt::ToolTipRole) {
        // Rows a read opened while someone asked are told of from the event
        // loop; until then this model may still count the ones before.
        // Painting waits for no read.
        const db::Dataset* d = dataset();
        const int record = recordAt(index.row());
        if (!d || record >= d->heldRows().rowCount())
            return {};
        const QString text = columns[std::size_t(index.column())]->stringAt(record);
        if (role == Qt::ToolTipRole && text.size() < 30)
            return {};
        return text;
    }
    return {};
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if ((role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && fieldAt(section))
            return fieldAt(section)->displayLabel();
        return {};
    }
    // The row indicator marks the current record.
    if (role == Qt::DisplayRole)
        return currentRow >= 0 && recordAt(section) == currentRow ? QStringLiteral("▶") : QString();
    if (role == Qt::AccessibleTextRole)
        return QString::number(section + 1);
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
