#pragma once

#include "sheetreader.h"

#include <QStringView>

namespace sheets {

// The first sheet of an Office Open XML workbook (.xlsx): the workbook, its
// relationships, the shared strings and the styles are read when it opens,
// the sheet itself a chunk at a time as its rows are asked for. A number
// whose style's format is a date is a Date (the 1900 date system, or 1904
// when the workbook says so); a boolean is the text Excel shows in Russian.
// Throws SheetError.
std::unique_ptr<SheetReader> openXlsx(const QString& path);

// Whether a number format's code shows a date: a day, month or year in it
// outside quoted text, escapes and brackets.
bool isDateFormatCode(QStringView code);
// The day of a date's serial number in the workbook's date system; invalid
// for a day that does not exist (0, before it, or Excel's 29.02.1900).
QDate serialDate(double serial, bool date1904);

} // namespace sheets
