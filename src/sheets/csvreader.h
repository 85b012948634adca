#pragma once

#include "sheetreader.h"

namespace sheets {

// A text file of separated values, as a Russian Excel saves it (';') or as
// others do (',' or a tab): the separator is the one the first line holds
// most of. Fields follow RFC 4180 (quotes doubled inside quotes, line breaks
// inside quotes kept), lines end in CRLF or LF. The bytes say the encoding:
// UTF-8 when all of them are valid UTF-8 (a BOM or none), else Windows-1251.
// Every cell is Text; a record is a row, numbered as a spreadsheet shows the
// file. Read a chunk at a time. Throws SheetError.
std::unique_ptr<SheetReader> openCsv(const QString& path);

// A byte of Windows-1251 as a character.
char16_t fromCp1251(unsigned char byte);

} // namespace sheets
