/*
 * Holds the state that windows share and puts forms into the main window's MDI area. Without a
 * registered main window whose central widget is a QMdiArea, a form opens as a window of its own.
 */
#include "session.h"

#include "placement.h"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>

std::array<bool, 10> OpenFlags{};
int EditTag = 0;
QPointer<QWidget> Form8;

namespace session {

namespace {
QPointer<QMainWindow>& main()
{
    // The QPointer turns null when the window is destroyed, so callers get null, not a dangling
    // pointer.
    static QPointer<QMainWindow> window;
    return window;
}
} // namespace

void setMainWindow(QMainWindow* window) { main() = window; }
QMainWindow* mainWindow() { return main(); }

QMdiSubWindow* showAsChild(QWidget* form)
{
    auto* area = main() ? qobject_cast<QMdiArea*>(main()->centralWidget()) : nullptr;
    if (!area) {
        form->setAttribute(Qt::WA_DeleteOnClose);
        form->show();
        return nullptr;
    }
    QMdiSubWindow* sub = area->addSubWindow(form);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    keepMenuKeysInMenu(sub);
    sub->show();
    fitIntoArea(sub);
    return sub;
}

void closeChild(QWidget* form)
{
    // addSubWindow made the frame the form's parent, so closing the frame releases both.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        sub->close();
    else
        form->close();
}

void closeActiveChild()
{
    auto* area = main() ? qobject_cast<QMdiArea*>(main()->centralWidget()) : nullptr;
    if (QMdiSubWindow* sub = area ? area->activeSubWindow() : nullptr)
        sub->close();
}

} // namespace session
