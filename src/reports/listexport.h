#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <span>

class QWidget;
class TDBGrid;
namespace db {
class Dataset;
class Field;
} // namespace db

// A grid's list saved as a workbook for the user: the shown columns in their
// order under their titles, then every row; dates as dates shown dd.MM.yyyy,
// numeric fields as numbers, everything else as text.
namespace reports {

struct ListColumn {
    const db::Field* field;
    QString title;
};

// Told how many of the rows are written, every few thousand; false cancels.
using ListProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes the list into the empty file at `path`, row by row in the library's
// constant-memory mode, so that a million rows need little memory. Returns
// false when cancelled. A cancelled or failed write removes the file; a
// failure throws ReportError, also when the dataset's rows were replaced
// while the windows were painting. The rows go in `order` when given (the
// records a grid shows, in the order it shows them), else all of them in the
// dataset's own.
bool writeList(const QString& path, const db::Dataset& rows, std::span<const ListColumn> columns,
               const ListProgress& progress, std::optional<std::span<const int>> order = std::nullopt);

// The caption of the nearest window around a grid that has one.
QString windowCaption(const QWidget& grid);

// A name that every file system takes, for a list saved under a window's caption.
QString listFileName(const QString& caption);

// What the grids' "Сохранить список в Excel…" does: the list goes into a new
// file in the user's temporary folder, named after the grid's window, under
// a cancellable progress, and is opened like the reports. The rows are those
// the grid shows, in the order it shows them. A cancelled save
// leaves nothing and opens nothing; a failed one throws ReportError.
void saveGridList(TDBGrid& grid, int progressDelayMs = 300);

} // namespace reports
