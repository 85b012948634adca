#pragma once

#include "sheetreader.h"

namespace sheets {

// The first table of an OpenDocument spreadsheet (.ods), its content.xml
// read a chunk at a time. Numbers and dates come with the text the file
// shows for them; repeated rows and cells are given as often as they are
// repeated, except empty ones, which only move the count on (a sheet ends in
// a million repeated empty rows). Throws SheetError.
std::unique_ptr<SheetReader> openOds(const QString& path);

} // namespace sheets
