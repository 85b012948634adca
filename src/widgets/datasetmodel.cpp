/*
 * Shows a dataset's fields and records as a Qt table with sorting and filters of its own. reload()
 * picks the columns and counts the records, then arrange() sorts and applyFilters() narrows the
 * result. Views speak in rows and the dataset in records: order maps a sorted place to its record,
 * position is the inverse, and shown lists the records left by the filters. rowOf() goes from
 * record to row and depends on all three being rebuilt together, so changes to sort or filters go
 * through arrange() or refilter().
 */
#include "datasetmodel.h"

#include "dataset.h"
#include "datasource.h"
#include "roworder.h"
#include "rowset.h"

#include <algorithm>

DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent) {}

db::Dataset* DatasetModel::dataset() const
{
    return source ? source->dataSet() : nullptr;
}

void DatasetModel::setDataSource(db::DataSource* newSource)
{
    // Without this a former source would go on resetting the model after it was replaced.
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
    rows = total = 0;
    currentRow = -1;
    sorted = -1;
    if (db::Dataset* d = dataset()) {
        // A field asked for by name is shown even when it is not visible; the visible flag counts
        // just when no name is set.
        for (const auto& f : d->fields())
            if (onlyField.isEmpty() ? f->visible()
                                    : f->fieldName().compare(onlyField, Qt::CaseInsensitive) == 0)
                columns.push_back(f.get());
        // The sort is remembered by field name, because the column's number may differ after the
        // fields change. If the field is no longer shown, the sort is forgotten below.
        for (std::size_t c = 0; c < columns.size(); ++c)
            if (columns[c]->fieldName() == sortField)
                sorted = int(c);
        if (d->active()) {
            total = d->snapshot().rowCount();
            currentRow = d->recNo();
        }
    }
    if (sorted < 0)
        sortField.clear();
    arrange();
    endResetModel();
    emit countsChanged();
}

// A reopen makes the first record current; in a sorted or filtered list the
// first is the one shown first.
void DatasetModel::reread()
{
    reload();
    db::Dataset* d = dataset();
    // Record 0 is where a reopen leaves the dataset; any other current record was placed there on
    // purpose and is kept.
    if ((!order.empty() || filtering) && rows > 0 && d && d->active() && d->recNo() == 0)
        d->setRecNo(recordAt(0));
    keepCurrentShown();
}

void DatasetModel::arrange()
{
    order.clear();
    position.clear();
    const db::Dataset* d = dataset();
    if (sorted >= 0 && total > 0 && d && d->active()) {
        const db::RowSet& s = d->snapshot();
        const db::Field& f = *columns[std::size_t(sorted)];
        order = db::sortedRows(s, f.index(), db::sortAsOf(f, s), direction == Qt::DescendingOrder);
        // Builds the inverse of order: {2, 0, 1} gives position {1, 2, 0}, so record 2 is at place
        // 0. Both stay empty when nothing is sorted, which rowOf() reads as place equals record.
        position.resize(order.size());
        for (std::size_t place = 0; place < order.size(); ++place)
            position[std::size_t(order[place])] = int(place);
    }
    applyFilters();
}

// The records shown, from the order as it is: a new filter sorts nothing again.
void DatasetModel::applyFilters()
{
    // Swapping with a new vector frees the memory, which clear() would keep.
    std::vector<int>().swap(shown);
    filtering = false;
    rows = total;
    const db::Dataset* d = dataset();
    if (total == 0 || !d || !d->active())
        return;
    const db::RowSet& s = d->snapshot();
    // The filters of the fields shown now; a typed text that cannot be read filters nothing.
    std::vector<db::CellFilter> filters;
    // Filters are stored by field name. One whose field is not shown stays stored but has no
    // effect until the field returns.
    auto shownField = [this](const QString& name) -> const db::Field* {
        for (const db::Field* f : columns)
            if (f->fieldName() == name)
                return f;
        return nullptr;
    };
    for (const auto& [name, filter] : valueFilters)
        if (shownField(name))
            filters.push_back(filter);
    // Typed texts are parsed anew each time, since how a field is read depends on the current
    // snapshot.
    for (const auto& [name, text] : typedFilters)
        if (const db::Field* f = shownField(name))
            if (std::optional<db::CellFilter> filter = db::CellFilter::typed(text, f->index(), db::sortAsOf(*f, s)))
                filters.push_back(std::move(*filter));
    if (filters.empty())
        return;
    // Set even when no record passes: rows is then 0, and rowOf() gives -1 for every record.
    filtering = true;
    shown = db::filteredRows(s, filters, order);
    rows = int(shown.size());
}

int DatasetModel::rowOf(int record) const
{
    // Without filters an out-of-range record comes back unchanged, so callers check the bounds
    // themselves.
    if (!filtering)
        return position.empty() || record < 0 || record >= total ? record : position[std::size_t(record)];
    if (record < 0 || record >= total)
        return -1;
    // The records shown keep the order shown: by their place in the sort, or their own.
    const auto at = position.empty()
        ? std::lower_bound(shown.begin(), shown.end(), record)
        : std::lower_bound(shown.begin(), shown.end(), record, [this](int a, int b) {
              return position[std::size_t(a)] < position[std::size_t(b)];
          });
    // The search gives the first row not before the record, which may hold another one. With
    // position {1, 2, 0} and shown {2, 1}, record 1 is found at row 1; record 0 also lands on row
    // 1, but that row holds record 1, so the answer is -1.
    return at != shown.end() && *at == record ? int(at - shown.begin()) : -1;
}

void DatasetModel::refilter()
{
    beginResetModel();
    applyFilters();
    endResetModel();
    emit countsChanged();
    // Comes after the reset has ended, so that views hear of a new current record when they
    // already know the new rows.
    keepCurrentShown();
}

void DatasetModel::keepCurrentShown()
{
    db::Dataset* d = dataset();
    // If the filters hide the current record, the first one shown takes its place; with no rows
    // left the dataset is not moved.
    if (filtering && rows > 0 && d && d->active() && rowOf(d->recNo()) < 0)
        d->setRecNo(shown.front());
}

void DatasetModel::addValueFilter(int column, int row)
{
    const db::Field* f = fieldAt(column);
    const db::Dataset* d = dataset();
    if (!f || !d || !d->active() || row < 0 || row >= rows)
        return;
    const db::RowSet& s = d->snapshot();
    // The row is turned into its record while the old arrangement still holds; refilter() changes
    // what the row number means.
    valueFilters.emplace_back(f->fieldName(), db::CellFilter::equalTo(s, recordAt(row), f->index(), db::sortAsOf(*f, s)));
    refilter();
}

std::vector<int> DatasetModel::setTypedFilters(const std::vector<QString>& texts)
{
    std::vector<std::pair<QString, QString>> typed;
    std::vector<int> unreadable;
    const db::Dataset* d = dataset();
    for (std::size_t c = 0; c < texts.size() && c < columns.size(); ++c) {
        if (texts[c].trimmed().isEmpty())
            continue;
        // A text that cannot be read is stored as well, and its column is returned so the caller
        // can point it out. Columns past the end of texts count as having no filter.
        typed.emplace_back(columns[c]->fieldName(), texts[c]);
        if (d && d->active()
            && !db::CellFilter::typed(texts[c], columns[c]->index(), db::sortAsOf(*columns[c], d->snapshot())))
            unreadable.push_back(int(c));
    }
    // Unchanged texts cause no reset, which would cost the views their selection.
    if (typed != typedFilters) {
        typedFilters = std::move(typed);
        refilter();
    }
    return unreadable;
}

void DatasetModel::clearFilters()
{
    if (valueFilters.empty() && typedFilters.empty())
        return;
    valueFilters.clear();
    typedFilters.clear();
    refilter();
}

void DatasetModel::setSort(int column, Qt::SortOrder newOrder)
{
    if (!fieldAt(column))
        column = -1;
    // With no sort before or after, the direction does not matter.
    if (column == sorted && (column < 0 || newOrder == direction))
        return;
    // A new order of the same rows: the views keep their current record and
    // selection, which follow their records to where they are now shown.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The records behind the persistent indexes must be taken before arrange(), since recordAt()
    // follows the arrangement in force.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> records;
    for (const QModelIndex& i : before)
        records.push_back(recordAt(i.row()));
    sorted = column;
    direction = newOrder;
    sortField = column < 0 ? QString() : columns[std::size_t(column)]->fieldName();
    arrange();
    QModelIndexList after;
    // The same filters apply after sorting, so each record is still shown, and rowOf() now gives
    // its new row.
    for (qsizetype k = 0; k < before.size(); ++k)
        after.push_back(index(rowOf(records[std::size_t(k)]), before[k].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void DatasetModel::onCurrentChanged(int row)
{
    // Both rows are repainted: the old one to lose the mark, the new one to gain it. A record
    // hidden by a filter gives -1 and is skipped, but that -1 is still passed on in
    // currentRowChanged.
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
        // Short texts get no tooltip; from 30 characters on the tip gives the whole text, which a
        // narrow column may cut.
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
    // Screen readers get the row's place as shown, counted from 1, in place of the mark.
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
