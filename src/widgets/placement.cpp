#include "placement.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// A maximised child window keeps its own title bar, with its caption and
// its boxes: without it Qt moves the boxes into the main window's menu bar
// and writes the child's caption into the main window's, which stays
// "Form1" whatever the child windows do.
class TitleKeptWhenMaximised : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Workspace_FillSpaceOnMaximize)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* sizingFrameStyle()
{
    // One for all child windows, released with the application.
    static QPointer<QStyle> style;
    if (!style) {
        style = new TitleKeptWhenMaximised;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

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
    child->setStyle(sizingFrameStyle());
}

void keepMenuKeysInMenu(QMdiSubWindow* child)
{
    if (QMenu* menu = child->systemMenu())
        for (QAction* item : menu->actions())
            if (!item->shortcuts().isEmpty())
                item->setShortcutContext(Qt::WidgetShortcut);
}
