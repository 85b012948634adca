#pragma once

#include <QString>
#include <span>

namespace db {
class Dataset;
class ReadTogether;
}

// Waits for datasets read in the background while the windows keep painting:
// a busy cursor at once, then a progress dialog with the rows read so far.
// The datasets open one by one as their reads end. False when the user
// cancelled (only when `cancellable`); a failed read throws as
// ReadTogether::adoptReady does.
bool waitForReads(db::ReadTogether& reads, const QString& label, bool cancellable);

// The label of that dialog: what is read and how many rows have come.
QString rowsReadText(qint64 rows);

// Closes and opens again each dataset, read side by side on reader
// connections while the windows keep painting; throws as db::reopenTogether.
// The clerk may cancel: the reads are abandoned, each dataset not yet read
// keeps the rows it held, and the result is false.
bool reopenWaiting(std::span<db::Dataset* const> datasets, const QString& label);
