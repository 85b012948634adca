#include "busywait.h"

#include "messages.h"

#include <QApplication>
#include <QCursor>
#include <QProgressDialog>
#include <algorithm>

BusyWait::BusyWait(const QString& label, int delayMs) : text(label), delay(delayMs)
{
    clock.start();
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyWait::~BusyWait()
{
    delete dialog.data();
    QApplication::restoreOverrideCursor();
}

void BusyWait::setLabel(const QString& label)
{
    text = label;
    if (dialog)
        dialog->setLabelText(label);
}

bool BusyWait::poll(qint64 done, qint64 total)
{
    if (!dialog && clock.elapsed() >= delay) {
        dialog = new QProgressDialog(text, cancellable ? QStringLiteral("Отмена") : QString(), 0, 0,
                                     QApplication::activeWindow());
        dialog->setWindowTitle(programTitle());
        if (!cancellable)
            dialog->setCancelButton(nullptr);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoReset(false);
        dialog->setAutoClose(false);
        dialog->show();
    }
    if (dialog) {
        // Percent keeps the bar's range in int whatever the counts.
        if (total > 0) {
            dialog->setMaximum(100);
            dialog->setValue(int(std::clamp<qint64>(done * 100 / total, 0, 100)));
        } else {
            dialog->setMaximum(0);
        }
        if (dialog->wasCanceled())
            wasCancelled = true;
    }
    // Until the modal dialog stands in front, and once it is cancelled, a
    // click must not start another command inside the one that waits:
    // input waits for its turn.
    const bool inFront = dialog && !wasCancelled;
    QApplication::processEvents(inFront ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
    if (dialog && dialog->wasCanceled())
        wasCancelled = true;
    return !wasCancelled;
}
