#pragma once

#include <QString>

namespace db {
class Dataset;
}

// Measures of the table browser's find and of a saved list, callable from
// any benchmark that has a dataset open.
namespace findbench {

// The median, in milliseconds, of `repeats` searches for `text` from the
// first row on, as one keystroke in the find bar runs it.
double findKeystrokeMs(const db::Dataset& rows, const QString& text, int repeats, int* foundRow = nullptr);

// Seconds to write every row of the visible fields into `path` (an empty
// file), as "Сохранить список в Excel…" does; the file's size in `bytes`.
double listSaveSeconds(const db::Dataset& rows, const QString& path, qint64* bytes = nullptr);

} // namespace findbench
