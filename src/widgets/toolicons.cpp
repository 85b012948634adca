#include "toolicons.h"

#include <QApplication>
#include <QStyle>
#include <QToolButton>

QIcon toolIcon(ToolCommand command)
{
    struct Entry {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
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
}
