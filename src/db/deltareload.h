#pragma once

#include "driver.h"
#include "rowset.h"

namespace db {

// The view's rows as a fresh read would give them, in the view's order: the
// rows `base` holds brought up to date with what changed since its revision,
// or the whole view read anew when that cannot be told (the revision is not
// of this database's history, the log is incomplete), when `base` holds
// nothing, or when more than a tenth of its rows changed.
RowSet reloadView(Driver& driver, const QByteArray& view, std::span<const ColumnSpec> columns,
                  const RowSet& base);

// The merge alone: `base` with the rows of `changes` put in their places by
// the sort key and the rows of changed or deleted keys taken out. False when
// the sort key does not name the columns.
bool mergeChanges(const RowSet& base, ViewChanges& changes, std::span<const ColumnSpec> columns,
                  RowSet& merged);

} // namespace db
