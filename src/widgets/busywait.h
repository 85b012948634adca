#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <memory>

class QProgressDialog;

// Keeps the windows painting while something takes long. From the start a
// busy cursor; past `delay` a modal progress dialog with a Cancel button.
// Whoever waits calls poll() often (every few tens of milliseconds): it lets
// the windows paint and tells whether the user has cancelled.
class BusyWait {
public:
    explicit BusyWait(const QString& label, int delayMs = 300);
    ~BusyWait();
    BusyWait(const BusyWait&) = delete;
    BusyWait& operator=(const BusyWait&) = delete;

    // `done` of `total` (total <= 0: no known extent). False once cancelled.
    bool poll(qint64 done = 0, qint64 total = 0);
    bool cancelled() const { return wasCancelled; }
    void setLabel(const QString& label);
    // Without a Cancel button, for waits that must run to their end.
    void setCancellable(bool value) { cancellable = value; }

private:
    QString text;
    int delay;
    QElapsedTimer clock;
    QPointer<QProgressDialog> dialog;
    bool wasCancelled = false;
    bool cancellable = true;
};
