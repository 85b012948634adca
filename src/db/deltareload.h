#pragma once

#include "driver.h"
#include "rowset.h"

namespace db {

// The statements a read of changes needs, as one backend runs them; each
// driver lends its own.
class ChangeQueries {
public:
    virtual ~ChangeQueries() = default;
    // Starts a read-only snapshot of the database; false when none of its own
    // can be taken (a transaction of the caller is open).
    virtual bool beginSnapshot() = 0;
    virtual void endSnapshot() = 0;
    virtual Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                            std::span<const ColumnSpec> columns) = 0;
    // How the statement text names its n-th parameter (1-based).
    virtual QByteArray placeholder(int n) const = 0;
    // The counter's row: rev, logfrom, the identity of the database's
    // history (text), and 1 when the database orders texts as their UTF-8
    // bytes (the merge's order).
    virtual QByteArray counterQuery() const = 0;
    // Whether the database orders dates as dates rather than as texts.
    virtual bool datesByValue() const = 0;
    // True where the revision a reader sees is counted on the safe side and
    // may come out below one seen before in the same history: what was seen
    // then stays seen.
    virtual bool revisionMayLag() const { return false; }
    // What the counter's query is given.
    virtual std::span<const BoundParam> counterParams() const { return {}; }
};

// Driver::readViewSince over a backend's statements: the database's revision,
// the view's changed rows and deleted keys, or the whole view; all in one
// snapshot.
ViewChanges readChanges(ChangeQueries& queries, Driver& driver, const QByteArray& view,
                        std::span<const ColumnSpec> columns, std::int64_t revision, int limit,
                        const std::string& identity);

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
