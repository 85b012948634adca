#pragma once

#include "roworder.h"
#include "rowfinder.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace db {

class RowSet;

// One condition a grid puts on the cells of one column: the cell equals a
// value, holds a text (case ignored, ё as е, as find compares), or, for
// numbers and dates, lies within bounds.
class CellFilter {
public:
    // The cells that show the same as the given row's cell: its text or
    // number; a null or empty cell matches the null and empty ones.
    static CellFilter equalTo(const RowSet& rows, int row, int column, SortAs as);
    // What a clerk typed for a column. Texts: the cells that hold it. Numbers
    // and dates (dd.MM.yyyy): a value, a comparison (<, <=, >, >=, =) or a
    // range a..b, a date compared by its day; a comparison or range of numbers
    // in a text column compares the cells that write a number. Nothing when
    // it cannot be read; an empty input cannot be.
    static std::optional<CellFilter> typed(const QString& input, int column, SortAs as);

    int column() const { return cellColumn; }
    // Whether a cell passes, given its text (dates as the ISO text kept) or number.
    bool passesText(std::string_view text, bool null) const;
    bool passesNumber(std::int64_t value, bool null) const;
    bool numeric() const { return as == SortAs::Number; }

private:
    enum class Test { Contains, Equals, Within };
    CellFilter(int column, SortAs as, Test test) : cellColumn(column), as(as), test(test) {}
    int cellColumn;
    SortAs as;
    Test test;
    std::optional<RowFinder> finder;   // Contains
    bool nullValue = false;            // Equals: the null and the empty cell
    std::string value;                 // Equals a text or a date
    // Within, numbers: inclusive bounds.
    std::int64_t low = INT64_MIN, high = INT64_MAX;
    // Within, dates: days as yyyy-MM-dd, empty for no bound; strict: the day itself is out.
    std::string from, to;
    bool fromStrict = false, toStrict = false;
};

// The records of `order` (every record in the dataset's own order when it
// is empty) that pass every filter, in that order. A text column whose texts
// repeat is tested once per distinct text, each row then by its code; the
// rows are tested by several threads at once.
std::vector<int> filteredRows(const RowSet& rows, std::span<const CellFilter> filters, std::span<const int> order);

// How many threads a filter may use, the caller's own included (8 unless set).
void setFilterThreads(int threads);

} // namespace db
