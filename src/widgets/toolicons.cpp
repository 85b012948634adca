/*
 * Gives tool buttons their icon, hint and keyboard behaviour. Setting up a button looks its icon
 * up by command and attaches one event filter, shared by the buttons, that turns Enter into a
 * click.
 */
#include "toolicons.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QToolButton>

namespace {

// Enter presses a focused tool button as Space does, as it presses a focused
// push button.
class EnterPresses : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QToolButton*>(watched);
        // The keypad's Enter arrives with KeypadModifier set, so that modifier alone is let
        // through; Ctrl+Enter, for one, goes on to the button unhandled.
        if (!button || key->modifiers() & ~Qt::KeypadModifier
            || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter))
            return false;
        button->animateClick();
        return true;
    }
};

QObject* enterPresses()
{
    // The pointer turns null when the application object deletes the filter, so a later
    // application in the same process gets a new one.
    static QPointer<QObject> filter;
    if (!filter) {
        filter = new EnterPresses;
        filter->setParent(qApp);
    }
    return filter;
}

} // namespace

QIcon toolIcon(ToolCommand command)
{
    struct Entry {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    // Indexed by the enumerator's value: the rows must keep the order of ToolCommand.
    static const Entry entries[] = {
        {"list-add", QStyle::SP_FileDialogNewFolder},
        {"document-properties", QStyle::SP_FileDialogDetailedView},
        {"edit-delete", QStyle::SP_TrashIcon},
        {"window-close", QStyle::SP_DialogCloseButton},
    };
    const Entry& e = entries[int(command)];
    return QIcon::fromTheme(QString::fromLatin1(e.theme), QApplication::style()->standardIcon(e.fallback));
}

void setupToolButton(QToolButton* button, ToolCommand command, const QString& hint)
{
    button->setIcon(toolIcon(command));
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->installEventFilter(enterPresses());
}
