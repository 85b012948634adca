/*
 * Polls background dataset reads from the calling thread, giving the busy window a turn between
 * waits of up to 20 ms, until the reads are adopted or the user cancels. After a cancel, reopening
 * still waits for the readers to end.
 */
#include "readwait.h"

#include "busywait.h"
#include "dataset.h"

#include <QLocale>

QString rowsReadText(qint64 rows)
{
    return QStringLiteral("Прочитано строк: %1").arg(QLocale().toString(rows));
}

bool waitForReads(db::ReadTogether& reads, const QString& label, bool cancellable)
{
    // Reads that are already complete return without a busy window being made.
    if (reads.adoptReady())
        return true;
    BusyWait wait(label);
    wait.setCancellable(cancellable);
    // No row count is -1, so the first pass sets the label even at zero rows.
    qint64 shown = -1;
    while (!reads.adoptReady()) {
        const qint64 rows = reads.rowsRead();
        if (rows != shown) {
            wait.setLabel(label + QLatin1Char('\n') + rowsReadText(rows));
            shown = rows;
        }
        if (!wait.poll() && cancellable)
            return false;
        reads.wait(std::chrono::milliseconds(20));
    }
    return true;
}

bool reopenWaiting(std::span<db::Dataset* const> datasets, const QString& label)
{
    db::ReadTogether reads(datasets, true);
    if (waitForReads(reads, label, true))
        return true;
    // The readers end within the grace of their cancel; the windows paint meanwhile.
    reads.cancel();
    BusyWait ending(label);
    ending.setCancellable(false);
    while (!reads.ready()) {
        ending.poll();
        reads.wait(std::chrono::milliseconds(20));
    }
    return false;
}
