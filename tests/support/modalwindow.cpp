/*
 * Looks for the modal window from a timer, because the opener does not return until that window is
 * closed.
 */
#include "modalwindow.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

bool withModal(const std::function<void()>& opener, const std::function<void(QWidget*)>& inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen || !modal->isVisible())
            return;
        // Marked and stopped before `inspect`, which may run events itself, so that it is called
        // once.
        seen = true;
        poll.stop();
        inspect(modal);
        modal->close();
    });
    poll.start();
    opener();
    return seen;
}
