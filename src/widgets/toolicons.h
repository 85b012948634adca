#pragma once

#include <QIcon>
#include <QString>

class QToolButton;

// Standard command pictures: the desktop theme's icon when it has one, else
// the one built into the program's style.
enum class ToolCommand { Add, Change, Delete, Close };

QIcon toolIcon(ToolCommand command);

// Makes a tool button show its command's picture, with its hint as tooltip
// and accessible name: a button that shows nothing cannot be told apart.
void setupToolButton(QToolButton* button, ToolCommand command, const QString& hint);
