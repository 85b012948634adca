#pragma once

#include "driver.h"

#include <QByteArray>
#include <QVariant>
#include <span>
#include <vector>

namespace db {

// The view's order as ranges follow it: the table whose index orders it and
// its sort key's columns, the row key last, as the view delivers them.
struct SortOrder {
    QByteArray table;
    std::vector<ColumnSpec> key;
};

// A value for each column of the sort key, ascending in the view's order:
// where one range ends and the next begins.
using RangeBounds = std::vector<std::vector<QVariant>>;

// One statement of a range, with its bound values.
struct RangeStatement {
    QByteArray sql;
    std::vector<BoundParam> params;
};

// What a ranged read reads: for each range (one connection each) its
// statements, read one after another. The ranges' rows laid end to end, in
// the ranges' order, are the view's rows in its order, each once.
struct RangePlan {
    std::vector<std::vector<RangeStatement>> ranges;
};

// Sort key values sampled for each range, from which its bounds are chosen.
constexpr int samplesPerRange = 256;

// Bounds for `ranges` ranges at even steps through `sample` (the sort key's
// values, in the view's order). A step that would land where the last did or
// past the end is left out, and so is a value that would not go to the
// database as it reads (a null, a text whose bytes are not UTF-8): any
// bounds part the rows exactly, the sample only evens the ranges out.
RangeBounds boundsFromSample(const Snapshot& sample, int ranges);

// A range before each bound and one after the last. Each is one statement
// whose sort key is compared as a row with its bounds, so that the index
// seeks to its first row; the row key in it makes every bound fall between
// two rows, however the sort column repeats. The rows whose sort column is
// null go with the range at the end where the view puts them; without
// bounds the one range is the view as it stands. The statements
// are in the terms of `driver` (its collations and placeholders); nothing is
// read.
RangePlan planRanges(const Driver& driver, const QByteArray& view, std::span<const ColumnSpec> columns,
                     const SortOrder& order, const RangeBounds& bounds);

} // namespace db
