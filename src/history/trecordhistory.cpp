/*
 * Shows the recorded changes of a grid's current record in a child window. Opening goes from the
 * grid to its dataset, the base table and the record's key, and then to the window already open
 * for that pair or to a new one. The window is filled before it is shown, so a failed first read
 * puts nothing on the screen. Open windows are found through one shared list of guarded pointers,
 * which turn null when a window is destroyed; those are swept out when the next new window is
 * added.
 */
#include "trecordhistory.h"

#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "messages.h"
#include "recordhistory.h"
#include "session.h"
#include "tdatamodule2.h"

#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTableWidget>
#include <QVBoxLayout>
#include <vector>

namespace {

constexpr QSize designedSize(720, 360);

const char* const titles[] = {"Когда", "Кто", "Что", "Поля"};

std::vector<QPointer<TRecordHistory>>& openWindows()
{
    static std::vector<QPointer<TRecordHistory>> windows;
    return windows;
}

// An entry may be null because its window was destroyed since the last sweep, hence the test
// before it is used.
TRecordHistory* windowOf(const QString& table, const QString& key)
{
    for (const QPointer<TRecordHistory>& w : openWindows())
        if (w && w->table() == table && w->key() == key)
            return w;
    return nullptr;
}

// The current record as its grid shows it.
QString shownRecord(TDBGrid& grid, int row)
{
    QStringList cells;
    for (const db::Field* f : grid.shownFields())
        cells << f->stringAt(row);
    return cells.join(QStringLiteral(", "));
}

// Inside the MDI area the form sits in a frame, and it is the frame that has to be made active; a
// form without one is activated as a window of its own.
void bringForward(QWidget* form)
{
    auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    if (frame && frame->mdiArea())
        frame->mdiArea()->setActiveSubWindow(frame);
    else
        form->activateWindow();
    form->raise();
}

} // namespace

TRecordHistory::TRecordHistory(const QString& table, const QString& key)
    : Label1(new QLabel(this)), Grid1(new QTableWidget(this)), Label2(new QLabel(this)), tableName(table),
      recordKey(key)
{
    setObjectName(QStringLiteral("RecordHistory"));
    setWindowTitle(QStringLiteral("История записи"));
    Label1->setObjectName(QStringLiteral("Label1"));
    // The record's values are shown literally; otherwise text that looks like markup could be
    // rendered as rich text.
    Label1->setTextFormat(Qt::PlainText);
    // A long record wraps rather than widening the window.
    Label1->setWordWrap(true);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setText(QStringLiteral("Изменений этой записи не записано."));
    Label2->setAlignment(Qt::AlignCenter);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setColumnCount(int(std::size(titles)));
    QStringList header;
    for (const char* t : titles)
        header << QString::fromUtf8(t);
    Grid1->setHorizontalHeaderLabels(header);
    Grid1->setAccessibleName(windowTitle());
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setWordWrap(false);
    Grid1->verticalHeader()->hide();
    // Fixed row heights: a long history is not measured line by line.
    Grid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid1->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    Grid1->horizontalHeader()->setStretchLastSection(true);
    const int margin = 2 * fontMetrics().horizontalAdvance(QLatin1Char('0'));
    // Sample texts for the first three columns: each gets the wider of its sample and its header,
    // plus the width of two digits. The fourth needs none, as the last section stretches over the
    // remaining room.
    const QString widest[] = {QStringLiteral("00.00.0000 00:00:00"), QStringLiteral("administrator"),
                              QStringLiteral("изменено")};
    for (int c = 0; c < int(std::size(widest)); ++c)
        Grid1->setColumnWidth(c, std::max(fontMetrics().horizontalAdvance(widest[c]),
                                          Grid1->horizontalHeader()->fontMetrics().horizontalAdvance(header[c]))
                                     + margin);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Grid1, 1);
    layout->addWidget(Label2, 1);
    // Focus given to the window goes to the grid, so the keyboard moves through the lines.
    setFocusProxy(Grid1);
}

// The child window opens at this size, as far as the main window has room.
QSize TRecordHistory::sizeHint() const { return designedSize; }

TRecordHistory* TRecordHistory::open(TDBGrid& grid)
{
    db::Dataset* rows = grid.dataSource() ? grid.dataSource()->dataSet() : nullptr;
    if (!rows || !rows->active() || rows->recNo() < 0)
        return nullptr;
    const schema::TableDef* table = tableOf(*rows);
    if (!table)
        return nullptr;
    const QString tableName = QString::fromLatin1(table->name);
    // The key is taken from the first field, so a dataset shown here must have its record's key in
    // front.
    const QString key = rows->fields().front()->asString();
    QPointer<TRecordHistory> window = windowOf(tableName, key);
    const bool made = !window;
    if (made)
        window = new TRecordHistory(tableName, key);
    // Done for a window already open too, which brings it up to date. If that read fails the
    // window stays with its earlier lines, since read() fetches the new ones before it touches a
    // widget.
    const bool read = reportErrors([&] { window->read(grid); });
    if (!read && made) {
        delete window;
        return nullptr;
    }
    // Only a new window is listed and given its place as a child; one that was found has both
    // already.
    if (made) {
        std::erase_if(openWindows(), [](const QPointer<TRecordHistory>& w) { return !w; });
        openWindows().push_back(window);
        session::showAsChild(window);
    }
    bringForward(window);
    return window;
}

void TRecordHistory::read(TDBGrid& grid)
{
    db::Dataset& rows = *grid.dataSource()->dataSet();
    const schema::TableDef& table = schema::table(tableName.toLatin1().constData());
    // Without the data module there are no lists: the history still opens, with references shown
    // by their keys and titles taken from the grid's dataset or the column names.
    const std::vector<db::TableDataset*> lists =
        DataModule2 ? DataModule2->tableDatasets() : std::vector<db::TableDataset*>{};
    // The one step here that reads the database; it must stay ahead of the widget changes so that
    // an exception leaves the window as it was.
    const std::vector<HistoryRow> lines = recordhistory::lines(rows, table, recordKey, lists);

    Label1->setText(shownRecord(grid, rows.recNo()));
    Grid1->clearContents();
    Grid1->setRowCount(int(lines.size()));
    for (int r = 0; r < int(lines.size()); ++r) {
        const HistoryRow& line = lines[std::size_t(r)];
        const QString cells[] = {line.when, line.who, line.what, line.fields.join(QStringLiteral("; "))};
        // The table widget takes ownership of each item and deletes it when the contents are
        // cleared, so nothing here has to free them.
        for (int c = 0; c < int(std::size(cells)); ++c)
            Grid1->setItem(r, c, new QTableWidgetItem(cells[c]));
        // The fields one a line, for a change too long for its cell.
        Grid1->item(r, 3)->setToolTip(line.fields.join(QLatin1Char('\n')));
    }
    // The grid and the message share the same room in the layout, and just one of them is visible
    // after a read.
    Grid1->setVisible(!lines.empty());
    Label2->setVisible(lines.empty());
    // Starts on the newest change; an empty history has no cell to select.
    if (!lines.empty())
        Grid1->setCurrentCell(0, 0);
}
