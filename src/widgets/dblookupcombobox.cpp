#include "dblookupcombobox.h"

#include "dataset.h"
#include "datasetmodel.h"
#include "datasource.h"

#include <QFrame>
#include <QGuiApplication>
#include <QListView>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent), listModel(new DatasetModel(this))
{
    // Keyboard search runs through the box's own view: it too must not
    // measure the entries one by one.
    auto* searchView = new QListView(this);
    searchView->setUniformItemSizes(true);
    setView(searchView);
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

void TDBLookupComboBox::buildPopup()
{
    popup = new QFrame(this, Qt::Popup);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->installEventFilter(this);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    popupList = new QListView(popup);
    popupList->setFrameShape(QFrame::NoFrame);
    popupList->setUniformItemSizes(true);
    popupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    popupList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    popupList->setTextElideMode(Qt::ElideRight);
    popupList->setModel(listModel);
    layout->addWidget(popupList);
    connect(popupList, &QAbstractItemView::clicked, this, &TDBLookupComboBox::pick);
    connect(popupList, &QAbstractItemView::activated, this, &TDBLookupComboBox::pick);
}

// The drop-down: as wide as the box, at most maxVisibleItems rows high, below
// the box or above it when the screen ends, opened at the chosen entry.
void TDBLookupComboBox::showPopup()
{
    if (!popup)
        buildPopup();
    popupList->setModelColumn(modelColumn());
    popupList->setAccessibleName(accessibleName());
    const int rows = listModel->rowCount();
    const int rowHeight = rows > 0 ? popupList->sizeHintForRow(0) : fontMetrics().height() + 4;
    const int frame = 2 * popup->frameWidth();
    const QSize size(width(), qBound(1, rows, maxVisibleItems()) * qMax(rowHeight, 1) + frame);
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect avail = screen->availableGeometry();
        if (at.y() + size.height() > avail.bottom() && mapToGlobal(QPoint(0, 0)).y() - size.height() >= avail.top())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
    }
    popup->setGeometry(QRect(at, size));
    if (currentIndex() >= 0) {
        const QModelIndex current = listModel->index(currentIndex(), modelColumn());
        popupList->setCurrentIndex(current);
        popupList->scrollTo(current, QAbstractItemView::PositionAtCenter);
    } else {
        popupList->clearSelection();
        popupList->scrollToTop();
    }
    popup->show();
    popupList->setFocus(Qt::PopupFocusReason);
}

void TDBLookupComboBox::hidePopup()
{
    if (popup && popup->isVisible())
        popup->hide();
    QComboBox::hidePopup();
}

bool TDBLookupComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the box closes the open list; replayed to the box, it
    // would open the list again at once.
    if (watched == popup && event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        popup->setAttribute(Qt::WA_NoMouseReplay, rect().contains(mapFromGlobal(at)));
    }
    return QComboBox::eventFilter(watched, event);
}

void TDBLookupComboBox::pick(const QModelIndex& index)
{
    // A click can be reported both as clicked and as activated.
    if (!popup || !popup->isVisible() || !index.isValid())
        return;
    hidePopup();
    setCurrentIndex(index.row());
    emit activated(index.row());
}
