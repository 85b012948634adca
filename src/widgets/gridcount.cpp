/*
 * Keeps a label's text in step with a grid's row counts, asking the grid for all its values anew
 * at each countsChanged signal.
 */
#include "gridcount.h"

#include "dbgrid.h"

#include <QLocale>

GridCount::GridCount(TDBGrid* grid, QWidget* parent) : QLabel(parent), grid(grid)
{
    setObjectName(QStringLiteral("GridCount"));
    setContentsMargins(4, 2, 4, 2);
    connect(grid, &TDBGrid::countsChanged, this, &GridCount::follow);
    // The signal tells only of later changes, so the first text is set here.
    follow();
}

QString GridCount::countText(int shown, int total, bool filtered)
{
    const QLocale russian(QLocale::Russian);
    return filtered ? QStringLiteral("Показано %1 из %2").arg(russian.toString(shown), russian.toString(total))
                    : QStringLiteral("Записей: %1").arg(russian.toString(total));
}

void GridCount::follow()
{
    setText(countText(grid->shownCount(), grid->totalCount(), grid->filtered()));
}
