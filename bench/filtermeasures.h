#pragma once

#include "measures.h"

namespace bench {

// The car browser's filters on a started program, each until the grid is
// painted again: a filter by the value of a cell, in the slowest column;
// one more character typed into the filter row, in the slowest column; the
// filter cleared; and what a filter that shows every car costs in private
// memory per row shown, the list sorted too.
void measureFilters(Registry& r, int runs, std::vector<Row>& table);

} // namespace bench
