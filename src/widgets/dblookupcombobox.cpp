#include "dblookupcombobox.h"

#include "dataset.h"
#include "datasetmodel.h"
#include "datasource.h"

#include <QListView>

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent), model(new DatasetModel(this))
{
    // A list of uniform items, measured once rather than item by item, stays
    // quick with a hundred thousand rows; the width never follows the entries.
    auto* listView = new QListView(this);
    listView->setUniformItemSizes(true);
    listView->setLayoutMode(QListView::Batched);
    setView(listView);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setMaxVisibleItems(16);
    setModel(model);
    setCurrentIndex(-1);
    connect(model, &QAbstractItemModel::modelReset, this, &TDBLookupComboBox::showValue);
    connect(this, &QComboBox::activated, this, &TDBLookupComboBox::choose);
}

void TDBLookupComboBox::setListSource(db::DataSource* source)
{
    model->setDataSource(source);
}

db::DataSource* TDBLookupComboBox::listSource() const
{
    return model->dataSource();
}

void TDBLookupComboBox::setKeyField(const QString& name)
{
    key = name;
    showValue();
}

void TDBLookupComboBox::setListField(const QString& name)
{
    list = name;
    model->setOnlyField(name);
    setModelColumn(0);
}

db::Field* TDBLookupComboBox::fieldNamed(const QString& name) const
{
    db::Dataset* d = model->dataset();
    return d && !name.isEmpty() ? d->findField(name) : nullptr;
}

void TDBLookupComboBox::setKeyValue(const QVariant& newValue)
{
    value = newValue;
    showValue();
    emit keyValueChanged(value);
}

// Selects the row whose key equals the value, or nothing.
void TDBLookupComboBox::showValue()
{
    int found = -1;
    db::Field* k = fieldNamed(key);
    db::Dataset* d = model->dataset();
    if (k && d && d->active() && value.isValid() && !value.isNull() && !list.isEmpty()) {
        const int rows = d->snapshot().rowCount();
        const bool integer = k->fieldClass() == db::FieldClass::Integer
            || k->fieldClass() == db::FieldClass::AutoInc;
        bool ok = true;
        const qint64 wantedInt = integer ? value.toLongLong(&ok) : 0;
        const QString wantedText = integer ? QString() : value.toString();
        for (int row = 0; ok && row < rows; ++row) {
            if (k->isNullAt(row))
                continue;
            if (integer ? k->integerAt(row) == wantedInt : k->stringAt(row) == wantedText) {
                found = row;
                break;
            }
        }
    }
    showing = true;
    setCurrentIndex(found);
    showing = false;
}

void TDBLookupComboBox::choose(int row)
{
    db::Field* k = fieldNamed(key);
    db::Dataset* d = model->dataset();
    if (!k || !d || !d->active() || row < 0)
        return;
    value = k->valueAt(row);
    d->setRecNo(row);
    emit keyValueChanged(value);
}
