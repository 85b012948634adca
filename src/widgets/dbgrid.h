#pragma once

#include <QPointer>
#include <QTableView>
#include <functional>
#include <span>
#include <optional>
#include <vector>

class QAbstractButton;
class QAction;
namespace db {
class DataSource;
class Field;
} // namespace db
class DatasetModel;
class FilterRow;
class GridHeader;

// A data grid: the visible fields of the bound dataset as columns titled with
// their display labels, a row indicator, fixed row heights, and the dataset's
// one current row shared with every other view of it. It never edits in
// place: records change only through the program's procedures.
// A click on a column's title sorts the rows by it, going up; a second click
// sorts them going down, a third shows them in the dataset's order again.
// The sort is the grid's own: the dataset and its other views keep theirs.
// Only the grid with the keyboard focus shows its current row in the
// highlight colour, so that the clerk sees which list the keys act on.
class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);

    void setDataSource(db::DataSource* source);
    db::DataSource* dataSource() const;

    // Whole-row selection, as the policy window's grids have it.
    void setRowSelect(bool on);

    // The fields of the shown columns, in their order on screen.
    std::vector<db::Field*> shownFields() const;
    // Makes a row current, on the cell of the given field, as a click there
    // would: the bound dataset's current row moves with it.
    void goToRow(int row, const db::Field* field);

    // The sort shown: a column of the grid's model, -1 for none.
    int sortColumn() const;
    Qt::SortOrder sortOrder() const;
    // Sorts as clicks on the column's title would; -1 for the dataset's order.
    void setSort(int column, Qt::SortOrder order);
    // The records of the dataset in the order shown, the filters applied
    // (empty while that is the dataset's own and nothing is filtered), and
    // the row a record is shown in, -1 when the filters hide it.
    std::span<const int> shownOrder() const;
    int rowOfRecord(int record) const;
    // Whether filters hide rows now (then shownOrder() lists all that are
    // shown, even when that is none), the rows shown, and all the records.
    bool filtered() const;
    // The records shown, in their order; nothing while that is every record
    // in the dataset's own order.
    std::optional<std::span<const int>> shownRecords() const;
    int shownCount() const;
    int totalCount() const;
    // Whether filters hide every row: then no record is there to act on.
    bool hidesEveryRow() const { return filtered() && shownCount() == 0; }

    // Filters, the grid's own like its sort: "Отбор по значению" keeps the
    // rows whose cell of the current column equals the current cell (they
    // add up); "Снять отбор" takes every filter off; "Строка отбора" (and
    // Ctrl+Shift+F) shows the filter row under the titles.
    void filterByCurrentValue();
    void clearFilters();
    void openFilterRow();
    FilterRow* filterRow() const { return filters; }
    QAction* valueFilterAction() const { return valueFilter; }
    QAction* clearFilterAction() const { return clearFilter; }
    QAction* filterRowAction() const { return showFilterRow; }

    // The commands of Insert and Enter: a click on the button, when it is
    // enabled and shown.
    void setKeyCommands(QAbstractButton* add, QAbstractButton* change);

    // What "Сохранить список в Excel…" and "Печать списка…" of every grid's
    // context menu do; the program installs them once, since files and
    // printers are not this layer's business. Without one a command is
    // disabled.
    using ListSaver = std::function<void(TDBGrid& grid)>;
    using ListPrinter = ListSaver;
    static void setListSaver(ListSaver saver);
    static void setListPrinter(ListPrinter printer);
    QAction* saveListAction() const { return saveList; }
    QAction* printListAction() const { return printList; }
    // "История записи…": the history of the current record, enabled while
    // there is one.
    using HistoryOpener = ListSaver;
    static void setHistoryOpener(HistoryOpener opener);
    QAction* historyAction() const { return history; }
    // "Загрузить из Excel…", the menu's last entry, only in the grids whose
    // window gives a rule: enabled while a loader is installed, the grid has
    // its rows and the rule allows it (the window knows its table and the
    // login's rights; the grid knows neither).
    using ListLoader = ListSaver;
    static void setListLoader(ListLoader loader);
    void setLoadRule(std::function<bool()> rule) { loadRule = std::move(rule); }
    QAction* loadListAction() const { return loadList; }

protected:
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

signals:
    // A left mouse click on a data cell, after its row has become current.
    void cellClick(const QModelIndex& index);
    // The sort shown changed, by a click or by setSort.
    void sortChanged(int column, Qt::SortOrder order);
    // The rows shown or the records in all may have changed.
    void countsChanged();

private:
    void sizeColumns();
    // The current row in the highlight colour while the grid has the focus,
    // in a quiet grey while it has not.
    void showFocus(bool focused);
    void followDataset(int row);
    void moveDataset(const QModelIndex& current);
    void applySort(int column, Qt::SortOrder order);
    DatasetModel* gridModel;
    GridHeader* header;
    FilterRow* filters;
    QAction* saveList;
    QAction* history;
    QAction* printList;
    QAction* valueFilter;
    QAction* clearFilter;
    QAction* showFilterRow;
    QAction* loadList;
    std::function<bool()> loadRule;
    QPointer<QAbstractButton> addButton, changeButton;
    // Where the grid was before its rows were refreshed.
    struct Place {
        int vertical, horizontal, column;
    };
    std::optional<Place> kept;
    int keptColumn = 0;
};
