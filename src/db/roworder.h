#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Field;
class RowSet;

// How a column's cells compare when its rows are put in order.
enum class SortAs {
    Text,     // as a Russian reader orders words: see sortKey
    Number,   // the integers the cells hold
    Date,     // the ISO texts the cells hold, as the dates they are
};

// How a field's cells compare: dates as dates, integer cells as numbers,
// everything else as texts.
SortAs sortAsOf(const Field& field, const RowSet& rows);

// The rows in the order of one column: the result lists, for each place in
// the order, the row shown there. Null and empty cells come first going up
// and last going down; rows whose cells compare equal keep their own order
// either way. Large lists are sorted by several threads.
std::vector<int> sortedRows(const RowSet& rows, int column, SortAs as, bool descending);

// A text's key for ordering, compared byte by byte: case does not count,
// ё is е, Cyrillic letters in the order of the Russian alphabet before Latin
// ones, a run of digits as the number it writes ("А9" before "А10"), blanks
// and punctuation before digits. Never holds a zero byte.
std::string sortKey(std::string_view utf8);

// How many threads a sort may use, the caller's own included (8 unless set).
void setSortThreads(int threads);

} // namespace db
