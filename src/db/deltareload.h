#pragma once

#include "viewreader.h"

namespace db {

// The merge of a reload (ViewReader::reloadView) alone: `base` with the rows
// of `changes` put in their places by the sort key and the rows of changed
// or deleted keys taken out. False when the sort key does not name the
// columns.
bool mergeChanges(const RowSet& base, ViewChanges& changes, std::span<const ColumnSpec> columns,
                  RowSet& merged);

} // namespace db
