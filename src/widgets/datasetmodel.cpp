#include "datasetmodel.h"

#include "dataset.h"
#include "datasource.h"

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
        connect(source, &db::DataSource::rowsChanged, this, &DatasetModel::reload);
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
    if (db::Dataset* d = dataset()) {
        for (const auto& f : d->fields())
            if (onlyField.isEmpty() ? f->visible()
                                    : f->fieldName().compare(onlyField, Qt::CaseInsensitive) == 0)
                columns.push_back(f.get());
        if (d->active()) {
            rows = d->snapshot().rowCount();
            currentRow = d->recNo();
        }
    }
    endResetModel();
}

void DatasetModel::onCurrentChanged(int row)
{
    const int old = currentRow;
    currentRow = row;
    if (old >= 0 && old < rows)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rows)
        emit headerDataChanged(Qt::Vertical, row, row);
    emit currentRowChanged(row);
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
        const QString text = columns[std::size_t(index.column())]->stringAt(index.row());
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
        return section == currentRow ? QStringLiteral("▶") : QString();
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
