#include "menubarkeys.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

MenuBarKeys::MenuBarKeys(QMenuBar* bar) : QObject(bar), bar(bar)
{
    // A command chosen in a menu, by key or by mouse, ends the walk.
    connect(bar, &QMenuBar::triggered, this, &MenuBarKeys::finish);
}

void MenuBarKeys::open()
{
    if (walking && bar->activeAction() && !QApplication::activePopupWidget()) {
        leave();
        return;
    }
    const QList<QAction*> items = bar->actions();
    if (items.isEmpty())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus != bar && (!walking || !focusBefore))
        focusBefore = focus;
    if (!walking) {
        walking = true;
        qApp->installEventFilter(this);
    }
    bar->setActiveAction(items.first());
}

bool MenuBarKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (!walking)
        return false;
    const bool press = event->type() == QEvent::MouseButtonPress;
    // An open menu walks itself.
    if ((!press && event->type() != QEvent::KeyPress) || QApplication::activePopupWidget())
        return false;
    // The mouse takes over.
    if (press) {
        leave();
        return false;
    }
    // A bar no longer taken ends the walk.
    if (!bar->activeAction()) {
        finish();
        return false;
    }
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != bar->window())
        return false;
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (keyEvent->modifiers() & ~Qt::KeypadModifier) {
        leave();
        return false;
    }
    return key(keyEvent->key());
}

// True for every key: while the bar is walked, none reaches the window behind.
bool MenuBarKeys::key(int key)
{
    QAction* at = bar->activeAction();
    switch (key) {
    case Qt::Key_Left:
        step(-1);
        break;
    case Qt::Key_Right:
        step(+1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (at->menu())
            choose(at);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (at->menu()) {
            choose(at);
        } else {
            leave();
            // Run once the key has been dealt with, as a menu's command runs
            // once its menu has closed: a modal window may come of it.
            if (at->isEnabled())
                QMetaObject::invokeMethod(at, &QAction::trigger, Qt::QueuedConnection);
        }
        break;
    case Qt::Key_Escape:
        leave();
        break;
    default:
        break;
    }
    return true;
}

// To the next item of the bar that can be chosen, round the ends; a menu
// opens as it does when the arrows walk out of one.
void MenuBarKeys::step(int by)
{
    const QList<QAction*> items = bar->actions();
    const qsizetype count = items.size();
    qsizetype at = items.indexOf(bar->activeAction());
    for (qsizetype i = 0; i < count; ++i) {
        at = (at + by + count) % count;
        QAction* next = items[at];
        if (next->isVisible() && next->isEnabled() && !next->isSeparator()) {
            choose(next);
            return;
        }
    }
}

// Makes an item of the bar current; a menu opens at its first command, as
// when the arrows walk from one open menu to the next.
void MenuBarKeys::choose(QAction* item)
{
    bar->setActiveAction(item);
    if (QMenu* menu = item->menu()) {
        for (QAction* first : menu->actions())
            if (first->isVisible() && first->isEnabled() && !first->isSeparator()) {
                menu->setActiveAction(first);
                break;
            }
    }
}

void MenuBarKeys::leave()
{
    finish();
    // Escape is what makes the bar itself let go: no item chosen, no menu to
    // open on the mouse's passing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &escape);
    if (focusBefore && focusBefore->isVisible())
        focusBefore->setFocus(Qt::MenuBarFocusReason);
    focusBefore = nullptr;
}

void MenuBarKeys::finish()
{
    if (!walking)
        return;
    walking = false;
    qApp->removeEventFilter(this);
}
