/*
 * Finds the nearest place for a rectangle inside an area and applies it to top-level windows and
 * to child windows of an MDI area. Both movers rely on the same calculation, and they resize only
 * when the size had to shrink, before moving.
 */
#include "placement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect fitRect(const QRect& rect, const QRect& area)
{
    const QSize size = rect.size().boundedTo(area.size());
    // The size is already cut to the area, so the upper bound cannot fall below the lower one,
    // which std::clamp requires. A 300 wide rectangle at 600 in an area 800 wide from 0 ends at
    // 500.
    const int left = std::clamp(rect.left(), area.left(), area.left() + area.width() - size.width());
    const int top = std::clamp(rect.top(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(left, top), size};
}

void fitOnScreen(QWidget* window, QPoint at, const QScreen* screen)
{
    if (!screen)
        screen = window->screen();
    if (!screen)
        return;
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    const QRect outer(at, window->size().grownBy(frame));
    const QRect fitted = fitRect(outer, screen->availableGeometry());
    if (fitted.size() != outer.size())
        window->resize(fitted.size().shrunkBy(frame));
    // A window that exists on the screen is moved by its frame.
    window->move(fitted.topLeft());
}

void fitIntoArea(QMdiSubWindow* child)
{
    const QMdiArea* area = child->mdiArea();
    if (!area)
        return;
    const QRect fitted = fitRect(child->geometry(), area->viewport()->rect());
    if (fitted.size() != child->size()) {
        // A form of a fixed size gives up as much of it as the area lacks.
        if (QWidget* form = child->widget()) {
            // A minimum left in place would keep the form from shrinking.
            form->setMinimumSize(0, 0);
            form->setMaximumSize(form->size() - (child->size() - fitted.size()));
        }
        child->setFixedSize(fitted.size());
    }
    child->move(fitted.topLeft());
}
