#pragma once

#include <QString>
#include <functional>
#include <memory>

class QWidget;
class TDBGrid;
namespace sheets {
class SheetReader;
}

// What a browser grid's "Загрузить из Excel…" does: a sheet chosen, checked
// against the grid's table, its result shown in "Загрузка списка", the rows
// accepted written in one transaction, the list read anew with the first
// record loaded current.
namespace loading {

// Gives the sheet to load, or null when the clerk chose none. By default a
// file dialog "Загрузить из Excel" asks for it; tests give their own.
using SheetOpener = std::function<std::unique_ptr<sheets::SheetReader>(QWidget* parent)>;
void setSheetOpener(SheetOpener opener);
// The file dialog of the default opener, opened on `parent`; throws
// sheets::SheetError when the file cannot be read.
std::unique_ptr<sheets::SheetReader> chooseSheet(QWidget* parent);

// The text told once the load is written.
QString loadedText(qint64 count);

void loadIntoGrid(TDBGrid& grid);

} // namespace loading
