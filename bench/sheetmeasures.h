#pragma once

#include "measures.h"

namespace bench {

// Reading a generated sheet of `rows` owners (seven columns: texts, dates,
// a number; the texts as shared strings) through the sheet reader, every
// row taken: the time, and the growth of private memory (RssAnon, its peak
// while reading) against the workbook's unpacked XML; the same rows as a
// CSV file, the time.
void measureSheets(int rows, int runs, std::vector<Row>& table);

} // namespace bench
