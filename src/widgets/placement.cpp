#include "placement.h"

#include <QAction>
#include <QMdiArea>
#include <QMenu>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect fitRect(const QRect& rect, const QRect& area)
{
    const QSize size = rect.size().boundedTo(area.size());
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
    if (!area || child->isMaximized())
        return;
    const QRect fitted = fitRect(child->geometry(), area->viewport()->rect());
    if (fitted.size() != child->size())
        child->resize(fitted.size());
    child->move(fitted.topLeft());
}

void giveSizingFrame(QMdiSubWindow* child)
{
    child->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // The system menu's Close shows Ctrl+F4 but takes it only while the menu
    // is open: the main window's own key closes the active child, and each
    // child's menu holding the key too would make it ambiguous, so that no
    // window closed once two were open.
    if (QMenu* menu = child->systemMenu())
        for (QAction* item : menu->actions())
            if (!item->shortcuts().isEmpty())
                item->setShortcutContext(Qt::WidgetShortcut);
}
