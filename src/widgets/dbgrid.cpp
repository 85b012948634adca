/*
 * Keeps a table view and a dataset in step through a DatasetModel: a move of the current cell sets
 * the dataset's record, and a change of that record moves the current cell. Rows and records are
 * different numbers once the rows are sorted or filtered, so the model's recordAt() and rowOf()
 * translate between them. A sort, by click or by call, goes through the title's sort indicator to
 * applySort() and on to the model. Handlers around a model reset save the user's place and put it
 * back. The commands to save, print, load and open the history are functions shared by all grids
 * and looked up when they run.
 */
#include "dbgrid.h"

#include "dataset.h"
#include "datasetmodel.h"
#include "datasource.h"
#include "filterrow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>

namespace {
// Returns a reference to the one object all grids share, so the setter and the menu work on the
// same function. Being a local static, it is made on first use and starts empty.
TDBGrid::ListSaver& listSaver()
{
    static TDBGrid::ListSaver saver;
    return saver;
}

TDBGrid::ListPrinter& listPrinter()
{
    static TDBGrid::ListPrinter printer;
    return printer;
}

TDBGrid::HistoryOpener& historyOpener()
{
    static TDBGrid::HistoryOpener opener;
    return opener;
}

TDBGrid::ListLoader& listLoader()
{
    static TDBGrid::ListLoader loader;
    return loader;
}
} // namespace

// The order matters here: setModel() makes the selection model connected further down, and
// setHorizontalHeader() must come before the settings made through horizontalHeader(), or they
// would go to the header it replaces.
TDBGrid::TDBGrid(QWidget* parent)
    : QTableView(parent), gridModel(new DatasetModel(this)), header(new GridHeader(this)),
      filters(new FilterRow(header)),
      saveList(new QAction(QStringLiteral("Сохранить список в Excel…"), this)),
      history(new QAction(QStringLiteral("История записи…"), this)),
      printList(new QAction(QStringLiteral("Печать списка…"), this)),
      valueFilter(new QAction(QStringLiteral("Отбор по значению"), this)),
      clearFilter(new QAction(QStringLiteral("Снять отбор"), this)),
      showFilterRow(new QAction(QStringLiteral("Строка отбора"), this)),
      loadList(new QAction(QStringLiteral("Загрузить из Excel…"), this))
{
    saveList->setObjectName(QStringLiteral("SaveListAction"));
    history->setObjectName(QStringLiteral("HistoryAction"));
    printList->setObjectName(QStringLiteral("PrintListAction"));
    loadList->setObjectName(QStringLiteral("LoadListAction"));
    // Copies: a command that replaces itself must not pull the rug.
    const std::pair<QAction*, std::function<ListSaver&()>> commands[] = {
        {saveList, listSaver}, {history, historyOpener}, {printList, listPrinter}, {loadList, listLoader}};
    // The connection keeps the accessor, not the function it holds now, so a command installed
    // after this grid was made is still found. An empty function makes the trigger do nothing.
    for (const auto& [action, installed] : commands)
        connect(action, &QAction::triggered, this, [this, installed] {
            if (const ListSaver command = installed())
                command(*this);
        });
    valueFilter->setObjectName(QStringLiteral("ValueFilterAction"));
    clearFilter->setObjectName(QStringLiteral("ClearFilterAction"));
    showFilterRow->setObjectName(QStringLiteral("FilterRowAction"));
    connect(valueFilter, &QAction::triggered, this, &TDBGrid::filterByCurrentValue);
    connect(clearFilter, &QAction::triggered, this, &TDBGrid::clearFilters);
    connect(showFilterRow, &QAction::triggered, this, &TDBGrid::openFilterRow);
    // Ctrl+Shift+F in the grid or its filter row.
    auto* rowKey = new QAction(this);
    // The shortcut has an action of its own because showFilterRow is enabled or disabled only when
    // the context menu opens; the key does not depend on that last state.
    rowKey->setObjectName(QStringLiteral("FilterRowKey"));
    rowKey->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    rowKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(rowKey);
    connect(rowKey, &QAction::triggered, this, &TDBGrid::openFilterRow);
    setModel(gridModel);
    setHorizontalHeader(header);
    // What is typed goes to the model, and the columns it could not read come straight back to be
    // marked in the row.
    connect(filters, &FilterRow::textsChanged, this, [this](const std::vector<QString>& texts) {
        filters->markUnreadable(gridModel->setTypedFilters(texts));
    });
    connect(filters, &FilterRow::closed, this, [this] {
        updateGeometries();
        setFocus(Qt::OtherFocusReason);
    });
    connect(gridModel, &DatasetModel::countsChanged, this, &TDBGrid::countsChanged);
    // The titles scroll sideways with the rows, and the inputs under them.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, filters, &FilterRow::place);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setWordWrap(false);
    // Fixed row heights: measuring a million rows by their contents would stall.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height follows the font: a font 16 pixels high gives rows of 22.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(14);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setDefaultSectionSize(120);
    horizontalHeader()->setHighlightSections(false);
    // The title shows the sort; a click goes up, down, and back to none.
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicatorClearable(true);
    // Set before the connection below, so that this starting state does not run applySort().
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &TDBGrid::applySort);
    connect(gridModel, &DatasetModel::currentRowChanged, this, &TDBGrid::followDataset);
    // Rows refreshed after someone else's change keep the grid where it
    // was: its scroll position and the current cell's column.
    connect(gridModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // A filter or a reopen keeps the current cell's column.
        keptColumn = currentIndex().isValid() ? currentIndex().column() : keptColumn;
        // Only a refresh saves the whole place. For other resets kept is emptied and keptColumn
        // alone carries the column over; it holds its last value if there is no current cell, so
        // two resets in a row do not lose it.
        const db::Dataset* d = gridModel->dataset();
        kept = d && d->refreshing()
            ? std::optional<Place>(Place{verticalScrollBar()->value(), horizontalScrollBar()->value(),
                                         currentIndex().isValid() ? currentIndex().column() : 0})
            : std::nullopt;
    });
    // After a reopen the grid shows the dataset's current row, its first.
    connect(gridModel, &QAbstractItemModel::modelReset, this, [this] {
        // A sort whose column went away with the reopen is gone from the title too.
        if (horizontalHeader()->sortIndicatorSection() != gridModel->sortColumn())
            horizontalHeader()->setSortIndicator(gridModel->sortColumn(), gridModel->sortOrder());
        const db::Dataset* d = gridModel->dataset();
        // The dataset counts records and the view counts rows, hence rowOf(); a record hidden by
        // the filters, or a closed dataset, gives -1 and no cell is made current.
        const int row = d && d->active() ? gridModel->rowOf(d->recNo()) : -1;
        if (!kept) {
            followDataset(row);
            return;
        }
        // Taken out and emptied at once, so that a saved place serves one reset only.
        const Place place = *kept;
        kept.reset();
        if (row >= 0 && row < gridModel->rowCount())
            selectionModel()->setCurrentIndex(gridModel->index(row, std::min(place.column, gridModel->columnCount() - 1)),
                                              QItemSelectionModel::ClearAndSelect);
        // The scroll bars limit a value to their range, so the ranges must first be brought up to
        // date with the new rows. The scrolling comes last because making a cell current can
        // itself scroll the view.
        updateGeometries();
        verticalScrollBar()->setValue(place.vertical);
        horizontalScrollBar()->setValue(place.horizontal);
    });
    // This selection model belongs to the model set above; another call to setModel() would bring
    // a new one without this connection.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { moveDataset(current); });
    connect(this, &QAbstractItemView::clicked, this, &TDBGrid::cellClick);
    showFocus(false);
}

// The colours are taken from the application's palette each time, not from the grid's own, which
// this method has already changed; otherwise the highlight could not be restored after the grey.
void TDBGrid::showFocus(bool focused)
{
    const QPalette standard = QApplication::palette(this);
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Highlight, standard.color(group, focused ? QPalette::Highlight : QPalette::Mid));
        p.setColor(group, QPalette::HighlightedText,
                   standard.color(group, focused ? QPalette::HighlightedText : QPalette::Text));
    }
    setPalette(p);
}

void TDBGrid::focusInEvent(QFocusEvent* event)
{
    showFocus(true);
    QTableView::focusInEvent(event);
}

void TDBGrid::focusOutEvent(QFocusEvent* event)
{
    // A context menu of its own leaves the grid the one the keys act on.
    if (event->reason() != Qt::PopupFocusReason)
        showFocus(false);
    QTableView::focusOutEvent(event);
}

void TDBGrid::setDataSource(db::DataSource* source)
{
    gridModel->setDataSource(source);
    // Must follow the model's change of source, since it measures the model's columns.
    sizeColumns();
}

// Each column as wide as its title or its field's size, whichever is wider,
// measured once: the user's own widths then survive a reopen.
void TDBGrid::sizeColumns()
{
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const QFontMetrics titleMetrics = horizontalHeader()->fontMetrics();
    for (int c = 0; c < gridModel->columnCount(); ++c) {
        const db::Field* f = gridModel->fieldAt(c);
        // With digits 7 pixels wide, a string field of size 50 is cut to 30 characters and asks
        // for 30 * 7 + 7 = 217 pixels; a title of 100 pixels asks for 114, so the column gets 217.
        // A field that is not a string counts as 10 characters, 77 pixels, and there the same
        // title wins.
        const int chars = f->fieldClass() == db::FieldClass::String ? std::clamp(f->size(), 4, 30) : 10;
        const int title = titleMetrics.horizontalAdvance(f->displayLabel()) + 2 * digit;
        setColumnWidth(c, std::max(title, chars * digit + digit));
    }
}

db::DataSource* TDBGrid::dataSource() const
{
    return gridModel->dataSource();
}

void TDBGrid::setRowSelect(bool on)
{
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

// The way from the dataset to the view; moveDataset() is the way back. A row out of range, such as
// the -1 of a hidden record, leaves the current cell alone.
void TDBGrid::followDataset(int row)
{
    if (row < 0 || row >= gridModel->rowCount()) {
        return;
    }
    // Stopping when the row is already current keeps the two directions from calling each other in
    // a circle, and leaves the user's column as it is.
    const QModelIndex now = currentIndex();
    if (now.isValid() && now.row() == row)
        return;
    // After a reset there may be no current cell, so the column saved before it is used, limited
    // to the last one: a saved 5 becomes 3 in a grid of four columns.
    const int column = now.isValid() ? now.column() : std::min(keptColumn, gridModel->columnCount() - 1);
    setCurrentIndex(gridModel->index(row, column));
}

// Translates the row into a record before moving the dataset: if the order shown is 4, 0, 2, then
// row 0 sets record 4. An invalid index, as when the current cell is cleared, does not move the
// dataset.
void TDBGrid::moveDataset(const QModelIndex& current)
{
    db::Dataset* d = gridModel->dataset();
    if (current.isValid() && d && d->active())
        d->setRecNo(gridModel->recordAt(current.row()));
}

int TDBGrid::sortColumn() const
{
    return gridModel->sortColumn();
}

Qt::SortOrder TDBGrid::sortOrder() const
{
    return gridModel->sortOrder();
}

void TDBGrid::setSort(int column, Qt::SortOrder order)
{
    // Only the title is changed here; its sortIndicatorChanged signal runs applySort(), the same
    // path a click takes. A column without a field turns into -1, no sort.
    horizontalHeader()->setSortIndicator(gridModel->fieldAt(column) ? column : -1, order);
}

void TDBGrid::applySort(int column, Qt::SortOrder order)
{
    // Remembered before the model changes, to tell at the end whether the sort really became
    // another one.
    const int was = gridModel->sortColumn();
    const Qt::SortOrder wasOrder = gridModel->sortOrder();
    gridModel->setSort(column, order);
    // Correcting the title emits sortIndicatorChanged again and so re-enters this method, now with
    // the sort the model already has.
    if (gridModel->sortColumn() != column)   // no such column: the title shows none
        horizontalHeader()->setSortIndicator(gridModel->sortColumn(), gridModel->sortOrder());
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    // A direction means nothing without a sorted column: going from -1 ascending to -1 descending
    // emits no signal, while column 2 going from ascending to descending does.
    if (gridModel->sortColumn() != was || (was >= 0 && gridModel->sortOrder() != wasOrder))
        emit sortChanged(gridModel->sortColumn(), gridModel->sortOrder());
}

// The span points into the model's own vectors, so it must not be kept past the next sort, filter
// or reset; copy the numbers to hold them longer.
std::span<const int> TDBGrid::shownOrder() const
{
    return gridModel->shownOrder();
}

bool TDBGrid::filtered() const
{
    return gridModel->filtered();
}

std::optional<std::span<const int>> TDBGrid::shownRecords() const
{
    // An empty order alone is ambiguous. With no filter it means every record in the dataset's
    // order, and gives no value; with a filter that hides everything it is returned as an empty
    // span.
    if (!gridModel->filtered() && gridModel->shownOrder().empty())
        return std::nullopt;
    return gridModel->shownOrder();
}

int TDBGrid::shownCount() const
{
    return gridModel->rowCount();
}

int TDBGrid::totalCount() const
{
    return gridModel->totalRows();
}

void TDBGrid::filterByCurrentValue()
{
    const QModelIndex at = currentIndex();
    if (!at.isValid())
        return;
    gridModel->addValueFilter(at.column(), at.row());
    // The current cell is asked for again, because the filter can change which rows exist and the
    // index taken above may no longer fit.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TDBGrid::clearFilters()
{
    // The row's inputs go empty; what they typed is dropped with the rest.
    for (QLineEdit* box : filters->inputs())
        box->clear();
    // The inputs are emptied as well as the model because anyText() keeps the clear command
    // enabled while any text is left in them.
    filters->markUnreadable({});
    gridModel->clearFilters();
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TDBGrid::openFilterRow()
{
    // The current cell's column is passed on, or the first one when no cell is current.
    filters->open(currentIndex().isValid() ? currentIndex().column() : 0);
    updateGeometries();
}

int TDBGrid::rowOfRecord(int record) const
{
    return gridModel->rowOf(record);
}

void TDBGrid::setKeyCommands(QAbstractButton* add, QAbstractButton* change)
{
    // Held as QPointer, so the grid does not own the buttons, and one destroyed earlier reads as
    // null in keyPressEvent().
    addButton = add;
    changeButton = change;
}

void TDBGrid::keyPressEvent(QKeyEvent* event)
{
    // Enter on the numeric keypad arrives with the keypad modifier; unless it is masked out, that
    // key would not count as pressed without modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    QAbstractButton* button = nullptr;
    if (mods == Qt::NoModifier) {
        // A filter that shows nothing leaves no row to change.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            && !hidesEveryRow())
            button = changeButton;
        else if (event->key() == Qt::Key_Insert)
            button = addButton;
    }
    // A button that is missing, disabled or hidden within its window does not swallow the key: it
    // goes on to the table's own handling.
    if (button && button->isEnabled() && button->isVisibleTo(button->window())) {
        event->accept();
        button->click();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Tab walks the cells; past the last cell, or back before the first, it
// leaves the grid for the window's next control instead of wrapping round.
bool TDBGrid::focusNextPrevChild(bool next)
{
    const QModelIndex at = currentIndex();
    const int lastRow = gridModel->rowCount() - 1, lastColumn = gridModel->columnCount() - 1;
    // In a grid of 3 rows and 4 columns, Tab leaves from row 2, column 3, and Shift+Tab from row
    // 0, column 0. An empty grid has no current cell and counts as an edge, so Tab cannot get
    // stuck in it.
    const bool atEdge = !at.isValid()
        || (next ? at.row() == lastRow && at.column() == lastColumn : at.row() == 0 && at.column() == 0);
    // Naming QWidget's version skips the table's cell navigation and moves the focus on.
    return atEdge ? QWidget::focusNextPrevChild(next) : QTableView::focusNextPrevChild(next);
}

// With whole rows selected, Home and End go to the first and the last row:
// moving along a row that is selected whole would show nothing.
QModelIndex TDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // The table itself reads Ctrl+Home and Ctrl+End as the first and last row, so adding Ctrl is
    // enough.
    if (selectionBehavior() == QAbstractItemView::SelectRows && (action == MoveHome || action == MoveEnd))
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

std::vector<db::Field*> TDBGrid::shownFields() const
{
    std::vector<db::Field*> fields;
    const QHeaderView* header = horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Position on screen and model column differ once sections are moved: with column 2 shown
        // first, position 0 gives column 2. Fields are looked up by the model's column.
        const int column = header->logicalIndex(visual);
        if (!header->isSectionHidden(column))
            if (db::Field* f = gridModel->fieldAt(column))
                fields.push_back(f);
    }
    return fields;
}

void TDBGrid::goToRow(int row, const db::Field* field)
{
    if (row < 0 || row >= gridModel->rowCount())
        return;
    // The current column is the fallback: a null field, or one not among the columns, changes the
    // row only.
    int column = currentIndex().isValid() ? currentIndex().column() : 0;
    for (int c = 0; c < gridModel->columnCount(); ++c)
        if (gridModel->fieldAt(c) == field)
            column = c;
    const QModelIndex index = gridModel->index(row, column);
    // Making the cell current runs moveDataset() through the selection model, which is how the
    // dataset's record follows.
    setCurrentIndex(index);
    scrollTo(index);
}

// Replaces the function for every grid, those already made included, since each looks it up when
// its menu opens and when the command runs. An empty function disables the command.
void TDBGrid::setListSaver(ListSaver saver)
{
    listSaver() = std::move(saver);
}

void TDBGrid::setListPrinter(ListPrinter printer)
{
    listPrinter() = std::move(printer);
}

void TDBGrid::setHistoryOpener(HistoryOpener opener)
{
    historyOpener() = std::move(opener);
}

void TDBGrid::setListLoader(ListLoader loader)
{
    listLoader() = std::move(loader);
}

// The enabled states are worked out anew at each opening, so between openings the actions keep
// those of the last menu.
void TDBGrid::contextMenuEvent(QContextMenuEvent* event)
{
    const bool rows = gridModel->dataset() && gridModel->dataset()->active();
    saveList->setEnabled(bool(listSaver()) && rows);
    history->setEnabled(bool(historyOpener()) && rows && gridModel->dataset()->recNo() >= 0);
    printList->setEnabled(bool(listPrinter()) && rows);
    valueFilter->setEnabled(rows && currentIndex().isValid());
    clearFilter->setEnabled(gridModel->hasValueFilters() || filters->anyText());
    showFilterRow->setEnabled(gridModel->columnCount() > 0);
    // The rule is asked last, once a loader and open rows are there, and its presence is tested
    // first because calling an empty std::function throws.
    loadList->setEnabled(bool(listLoader()) && rows && loadRule && loadRule());
    // From the keyboard the menu opens at the current cell, not where the mouse is.
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse) {
        const QRect cell = visualRect(currentIndex());
        at = viewport()->mapToGlobal(cell.isValid() ? cell.bottomLeft() : QPoint(0, 0));
    }
    // The menu's items stand for the commands, which run once the menu has
    // closed, so that a long save or its error does not run inside its loop.
    QMenu menu(this);
    // The menu gets one entry per command in this same order, and the choice is found again by its
    // position: the third entry has index 2 and triggers printList. An entry added to the menu
    // alone, even a separator, would shift the rest.
    std::vector<QAction*> commands{saveList, history, printList, valueFilter, clearFilter, showFilterRow};
    if (loadRule)
        commands.push_back(loadList);
    for (QAction* command : commands)
        menu.addAction(command->text())->setEnabled(command->isEnabled());
    // exec() returns null when the menu is dismissed, and then nothing runs.
    if (QAction* chosen = menu.exec(at))
        commands[menu.actions().indexOf(chosen)]->trigger();
    event->accept();
}
