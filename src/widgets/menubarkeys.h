#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenuBar;
class QWidget;

// The menu bar walked with the keyboard from the key that opens it to the
// end: the arrows move along the bar, Return, Enter and Space run a command
// of the bar itself or open a menu, and Escape leaves the bar and gives the
// focus back to where it was. Qt's own bar keeps the keys only while one of
// its menus is open; on a command without a menu they went to the window
// behind, and the bar stayed taken.
class MenuBarKeys : public QObject {
    Q_OBJECT
public:
    // Belongs to the bar.
    explicit MenuBarKeys(QMenuBar* bar);

    // Opens the bar at its first menu, or leaves it when the bar is already
    // walked with the keyboard.
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool key(int key);
    void step(int by);
    void choose(QAction* item);
    void leave();
    void finish();
    QMenuBar* bar;
    QPointer<QWidget> focusBefore;
    bool walking = false;
};
