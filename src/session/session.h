#pragma once

#include <QPointer>
#include <QString>
#include <array>

class QMainWindow;
class QMdiSubWindow;
class QWidget;

// State that every window shares besides the data module.

// One flag per table tag (index = tag - 1), set while that tag's window is open.
extern std::array<bool, 10> OpenFlags;
// The tag of the window that last opened the record editor.
extern int EditTag;
// The policy window while it is open.
extern QPointer<QWidget> Form8;

namespace session {

// The main window, registered when it is created.
void setMainWindow(QMainWindow* window);
QMainWindow* mainWindow();

// Shows a form as a child window of the main window; closing it releases it.
QMdiSubWindow* showAsChild(QWidget* form);
// Closes a child window as its frame's close box does.
void closeChild(QWidget* form);
// Closes the main window's active child window, if any, the same way.
void closeActiveChild();

} // namespace session
