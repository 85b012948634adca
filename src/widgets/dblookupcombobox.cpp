#include "dblookupcombobox.h"

#include "dataset.h"
#include "datasetmodel.h"
#include "datasource.h"
#include "field.h"

#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QProxyStyle>

namespace {

// The drop-down as a plain list below the box, never as a menu laid over it:
// a menu-like drop-down measures every entry's text to size itself.
class ListDropDownStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* listDropDownStyle()
{
    // One for all boxes, released with the application.
    static QPointer<QStyle> style;
    if (!style) {
        style = new ListDropDownStyle;
        style->setParent(qApp);
    }
    return style;
}

// The list's entries: the list field's text of each row, and, where that
// field names another that tells its rows apart, that one's text after it
// ("Лада — Веста"). Made for the rows asked for, never for the whole list.
class EntriesModel : public DatasetModel {
public:
    explicit EntriesModel(QObject* parent) : DatasetModel(parent)
    {
        // Before anyone else hears of the reset: the fields are known by then.
        connect(this, &QAbstractItemModel::modelReset, this, [this] {
            db::Field* shown = fieldAt(0);
            db::Dataset* d = dataset();
            apart = shown && d && !shown->toldApartBy().isEmpty() ? d->findField(shown->toldApartBy()) : nullptr;
        });
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        QVariant text = DatasetModel::data(index, role);
        if (!apart || !text.isValid())
            return text;
        const QString addition = apart->stringAt(recordAt(index.row()));
        return addition.isEmpty() ? text : QVariant(TDBLookupComboBox::entryText(text.toString(), addition));
    }

private:
    db::Field* apart = nullptr;
};

} // namespace

QString TDBLookupComboBox::entryText(const QString& name, const QString& toldApartBy)
{
    return name + QStringLiteral(" — ") + toldApartBy;
}

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent)
    : QComboBox(parent), listModel(new EntriesModel(this)), entries(new QListView(this))
{
    setStyle(listDropDownStyle());
    // One list serves the drop-down and the keyboard search; neither may
    // measure the entries one by one.
    entries->setUniformItemSizes(true);
    entries->setTextElideMode(Qt::ElideRight);
    setView(entries);
    // The width never follows the entries, so nothing scans them to size the box.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setMaxVisibleItems(16);
    setModel(listModel);
    setCurrentIndex(-1);
    // Connected after setModel so that it runs after the box's own handler,
    // which would otherwise leave the first entry chosen.
    connect(listModel, &QAbstractItemModel::modelReset, this, &TDBLookupComboBox::showValue);
    connect(this, &QComboBox::activated, this, &TDBLookupComboBox::choose);
}

void TDBLookupComboBox::setListSource(db::DataSource* source)
{
    listModel->setDataSource(source);
}

db::DataSource* TDBLookupComboBox::listSource() const
{
    return listModel->dataSource();
}

void TDBLookupComboBox::setKeyField(const QString& name)
{
    key = name;
    showValue();
}

void TDBLookupComboBox::setListField(const QString& name)
{
    list = name;
    listModel->setOnlyField(name);
    setModelColumn(0);
}

db::Field* TDBLookupComboBox::fieldNamed(const QString& name) const
{
    db::Dataset* d = listModel->dataset();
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
    db::Dataset* d = listModel->dataset();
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
    setCurrentIndex(found);
}

void TDBLookupComboBox::choose(int row)
{
    db::Field* k = fieldNamed(key);
    db::Dataset* d = listModel->dataset();
    if (!k || !d || !d->active() || row < 0)
        return;
    value = k->valueAt(row);
    d->setRecNo(row);
    emit keyValueChanged(value);
}

// The drop-down opens at the chosen entry, or at the top with nothing
// highlighted; the list is named as the box is.
void TDBLookupComboBox::showPopup()
{
    entries->setAccessibleName(accessibleName());
    QComboBox::showPopup();
    if (currentIndex() < 0) {
        entries->clearSelection();
        entries->setCurrentIndex(QModelIndex());
        entries->scrollToTop();
    }
    announceHighlighted();
}

// Taking the focus announces the list; the entry it opened at follows, so
// that a screen reader says which one is highlighted.
void TDBLookupComboBox::announceHighlighted()
{
    const QModelIndex current = entries->currentIndex();
    if (!QAccessible::isActive() || !current.isValid() || !entries->hasFocus())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(entries);
    QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* entry = table ? table->cellAt(current.row(), 0) : nullptr;
    if (!entry)
        return;
    QAccessibleEvent event(entries, QAccessible::Focus);
    event.setChild(list->indexOfChild(entry));
    QAccessible::updateAccessibility(&event);
}
