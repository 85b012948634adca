#pragma once

#include <QString>

class QMdiSubWindow;
class QTableView;
class QWidget;

// What the windows remember of their layout between runs, in the shared
// layout file (layoutfile.h).

// Keeps a grid's column widths (by column title) and its sort under the
// name of its window: restores what was remembered now, and follows the
// user's changes from then on. The sort is the grid's header's sort
// indicator: restoring sets it, and whatever follows the header's
// sortIndicatorChanged sorts the rows.
void keepGridLayout(QTableView* grid, const QString& window);

// Puts a top-level window where it was last left and as large as it was,
// brought wholly onto the screen it was on (or onto its own screen when that
// one is gone), and maximised again if it was. Called as the window is shown;
// false when nothing usable is remembered.
bool restoreWindowPlace(QWidget* window, const QString& name);
// Remembers the window's place, its normal one when it is maximised.
void rememberWindowPlace(const QWidget* window, const QString& name);

// Gives a child window of the main window the size its form was last left at
// under `name` (the normal size, and maximised again if it was), fitted into
// the area; without one the form keeps the size it opened at. From then on
// remembers the size and the maximised state the clerk gives it.
void keepChildWindowSize(QMdiSubWindow* child, const QString& name);
