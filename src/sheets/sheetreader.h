#pragma once

#include <QDate>
#include <QString>
#include <memory>
#include <stdexcept>
#include <vector>

// Reading a spreadsheet's rows one at a time, for loading a list: the first
// sheet of a workbook, or a text file of separated values. Nothing of the
// registry is known here.
namespace sheets {

// One cell as the file holds it.
struct Cell {
    enum class Kind { Empty, Text, Number, Date };
    Kind kind = Kind::Empty;
    QString text;       // Text: as written; Number and Date: as the file shows it, when it says
    double number = 0;  // Number
    QDate date;         // Date: a cell the file formats as a date; invalid when
                        // the file's day does not exist (Excel's 29.02.1900)
};

struct Row {
    int number = 0;            // the sheet's own row number, 1 for the first
    std::vector<Cell> cells;   // from the first column; empty cells at the end may be left out
};

// A file that cannot be read as a sheet; the text is the clerk's, in Russian.
class SheetError : public std::runtime_error {
public:
    explicit SheetError(const QString& text) : std::runtime_error(text.toStdString()), message(text) {}
    QString text() const { return message; }

private:
    QString message;
};

// Gives the rows in order without holding the whole sheet.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    // The next row that has a cell that is not empty; false at the end.
    // Throws SheetError.
    virtual bool next(Row& row) = 0;
};

// Opens a file by its name's ending: the first sheet of an .xlsx or an
// .ods, or a .csv in UTF-8 or Windows-1251. Throws SheetError.
std::unique_ptr<SheetReader> openSheet(const QString& path);
// The endings a file dialog offers, as a name filter.
QString sheetFileFilter();

} // namespace sheets
