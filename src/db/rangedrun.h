#pragma once

#include "rangeplan.h"
#include "rowset.h"

#include <optional>
#include <span>

namespace db {

// Reads each range of `plan` on a connection of its own: `first` for the
// first range, readers it makes for the others, all in one committed state
// of the database. Where the backend shares a snapshot (PostgreSQL) the first
// connection exports its own and the others take it; elsewhere (SQLite) each
// range reads the revision counter in its own transaction, and ranges that
// saw another revision are read again. The ranges' rows are the result's
// parts, laid end to end, with the revision the first range saw.
//
// Only the calling thread calls `first`'s wait hook, while it waits for the
// others; once the hook asks to cancel, or a range fails, the readers give
// up on their servers, and none is left running when this returns or throws.
// None when the ranges cannot be read in one state here: `first` cannot take
// a snapshot of its own (the caller's transaction is open), or the ranges
// still saw different revisions after a few rounds. The caller then reads
// the view on one connection.
std::optional<RowSet> runRanges(Driver& first, const RangePlan& plan, std::span<const ColumnSpec> columns);

} // namespace db
