/*
 * Reaches the program's windows through its own globals, giving null where the window or menu item
 * does not exist.
 */
#include "programwindows.h"

#include "session.h"
#include "tform8.h"

#include <QAction>
#include <QMainWindow>

QAction* mainMenuItem(const QString& name)
{
    QMainWindow* main = session::mainWindow();
    return main ? main->findChild<QAction*>(name) : nullptr;
}

TForm8* policyWindow()
{
    return qobject_cast<TForm8*>(Form8.data());
}
