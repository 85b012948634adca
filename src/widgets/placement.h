#pragma once

#include <QRect>

class QMdiSubWindow;
class QScreen;
class QWidget;

// Windows keep the places and sizes they are designed for wherever those fit;
// on a smaller screen (or a smaller main window) they are moved just enough
// to lie wholly inside, and made smaller only where they cannot fit at all.

// The rectangle moved the least distance that puts it inside the area; a
// side longer than the area's is cut to the area's length first.
QRect fitRect(const QRect& rect, const QRect& area);

// Places a top-level window with its frame's top left at `at`, or as near to
// it as keeps the window, frame included, on the available area of `screen`
// (by default its own). Called as the window is shown, once the platform
// knows its frame.
void fitOnScreen(QWidget* window, QPoint at, const QScreen* screen = nullptr);

// Brings a child window wholly into the visible part of its area, made
// smaller where the area is too small for it. A maximised one already fills it.
void fitIntoArea(QMdiSubWindow* child);

// The frame of a child window that the clerk may size: a title with the
// system menu, a maximise box and a close box, and a sizing border. It has
// no minimise box, so no window is ever left as a bare title in the area.
void giveSizingFrame(QMdiSubWindow* child);

// A child window's system menu shows Close with Ctrl+F4 but takes the key only
// while the menu is open: the main window's own key closes the active child,
// and the same key held by the child's menu too would be ambiguous, so that
// neither closed it.
void keepMenuKeysInMenu(QMdiSubWindow* child);
