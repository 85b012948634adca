#pragma once

#include <QTableView>
#include <functional>
#include <optional>
#include <vector>

class QAction;
namespace db {
class DataSource;
class Field;
} // namespace db
class DatasetModel;

// A data grid: the visible fields of the bound dataset as columns titled with
// their display labels, a row indicator, fixed row heights, and the dataset's
// one current row shared with every other view of it. It never edits in
// place: records change only through the program's procedures.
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

protected:
    bool focusNextPrevChild(bool next) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

signals:
    // A left mouse click on a data cell, after its row has become current.
    void cellClick(const QModelIndex& index);

private:
    void sizeColumns();
    void followDataset(int row);
    void moveDataset(const QModelIndex& current);
    DatasetModel* gridModel;
    QAction* saveList;
    QAction* printList;
    // Where the grid was before its rows were refreshed.
    struct Place {
        int vertical, horizontal, column;
    };
    std::optional<Place> kept;
};
