#include "filtermeasures.h"

#include "childreport.h"
#include "dbgrid.h"
#include "filterrow.h"
#include "programwindows.h"
#include "tform1.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <malloc.h>
#include <stdexcept>

namespace bench {

namespace {

// What the pause in typing ends in: the row's texts applied at once.
void applyRow(QLineEdit* box)
{
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &enter);
}

// The private memory in use: what the allocator keeps free for later is
// given back first, so that only what lives is counted.
long rssAnonKb()
{
    malloc_trim(0);
    return child::statusKb("/proc/self/status", "RssAnon:");
}

int columnTitled(TDBGrid* grid, const QString& title)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->headerData(c, Qt::Horizontal).toString() == title)
            return c;
    throw std::runtime_error("no such column in the car browser");
}

} // namespace

void measureFilters(Registry& r, int runs, std::vector<Row>& table)
{
    StartedProgram started(r);
    QMdiArea* area = started.program.mainWindow->mdiArea();
    mainMenuItem(QStringLiteral("Grafik1"))->trigger();
    QCoreApplication::processEvents();
    QMdiSubWindow* sub = area->activeSubWindow();
    auto* grid = sub ? sub->widget()->findChild<TDBGrid*>(QStringLiteral("DBGrid1")) : nullptr;
    if (!grid)
        throw std::runtime_error("no car browser to filter");
    grid->openFilterRow();
    const int columns = grid->model()->columnCount();

    std::vector<double> byValue, typing, clearing, perRow;
    for (int i = 0; i < runs; ++i) {
        double value = 0, typed = 0, cleared = 0;
        for (int c = 0; c < columns; ++c) {
            // The cell of a row in the middle, as the clerk's current one.
            const int row = grid->model()->rowCount() / 2;
            grid->setCurrentIndex(grid->model()->index(row, c));
            value = std::max(value, timed([&] { grid->filterByCurrentValue(); }));
            cleared = std::max(cleared, timed([&] { grid->clearFilters(); }));
            // The cell's text less its last character typed, then that character.
            const QString text = grid->model()->index(row, c).data().toString();
            QLineEdit* box = grid->filterRow()->input(c);
            if (text.size() < 2 || !box)
                continue;
            box->setText(text.left(text.size() - 1));
            applyRow(box);
            QCoreApplication::processEvents();
            typed = std::max(typed, timed([&] {
                box->setText(text);
                applyRow(box);
            }));
            cleared = std::max(cleared, timed([&] { grid->clearFilters(); }));
        }
        byValue.push_back(value);
        typing.push_back(typed);
        clearing.push_back(cleared);

        // Sorted by the plates, then every car shown through a filter: what the
        // filter adds to the sort's own memory, per row shown.
        grid->setSort(columnTitled(grid, QStringLiteral("Госномер")), Qt::AscendingOrder);
        QCoreApplication::processEvents();
        QLineEdit* year = grid->filterRow()->input(columnTitled(grid, QStringLiteral("Год")));
        auto everyCar = [&] {
            year->setText(QStringLiteral(">0"));
            applyRow(year);
            QCoreApplication::processEvents();
        };
        // Once before, so that what the views make anew on each reset is counted on both sides.
        everyCar();
        grid->clearFilters();
        QCoreApplication::processEvents();
        const long before = rssAnonKb();
        everyCar();
        const long after = rssAnonKb();
        if (grid->shownCount() > 0)
            perRow.push_back(double(after - before) * 1024 / grid->shownCount());
        grid->clearFilters();
        grid->setSort(-1, Qt::AscendingOrder);
        QCoreApplication::processEvents();
    }
    add(table, r, QStringLiteral("filter by value in the car browser (the slowest column)"), median(byValue), 0,
        QString(), 0.1, QStringLiteral("s"));
    add(table, r, QStringLiteral("one more character typed into the car browser's filter row (the slowest column)"),
        median(typing), 0, QString(), 0.1, QStringLiteral("s"));
    add(table, r, QStringLiteral("filter of the car browser cleared (the slowest)"), median(clearing), 0, QString(),
        0.05, QStringLiteral("s"));
    add(table, r, QStringLiteral("private memory of a filter showing every car, sorted too (RssAnon per row shown)"),
        median(perRow), 0, QString(), 4, QStringLiteral("B/row"));
    area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace bench
