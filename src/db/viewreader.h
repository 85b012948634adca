#pragma once

#include "driver.h"
#include "rangeplan.h"
#include "rowset.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace db {

// The counter's row as a read of the view sees it.
struct RevisionSeen {
    std::int64_t revision = -1;   // -1: the database keeps none
    std::int64_t logFrom = -1;
    std::string identity;
    bool bytewise = false;
    Unseen unseen;
    bool operator==(const RevisionSeen&) const = default;
};

// What readViewSince found.
struct ViewChanges {
    // The database's revision as read; -1 when it keeps none or the read
    // could not take a snapshot of its own.
    std::int64_t revision = -1;
    // Which database's history the revision is of: another database, or
    // this one restored from a copy, gives another.
    std::string identity;
    // What the read had not seen (RowSet::unseen).
    Unseen unseen;
    // True: `rows` holds the whole view in its order. False: only the rows
    // changed since the revision asked, in any order, and `deletedKeys`.
    bool whole = true;
    // Whole, but not read: readViewSince was told not to.
    bool unread = false;
    Snapshot rows;
    std::vector<std::string> deletedKeys;
    // The view's order as column names, byte-wise, the row key last.
    std::vector<QByteArray> sortKey;
    // Dates in the sort key are ordered as dates, not as their texts (a
    // year past 9999, BC, infinity).
    bool datesByValue = false;
};

// The values that would make a record the same as another record of its
// table, as its save passes them, and where the table's records are read:
// the list over the table, or the rows a procedure returns given some of the
// values as its arguments (the cases of one policy).
struct SameValues {
    QByteArray list;                    // a view, or the procedure's name
    bool procedure = false;
    std::vector<BoundParam> arguments;  // the procedure's, named as it names them
    struct Compared {
        QByteArray column;
        BoundParam value;               // its name is not read
        // A key of another table's, compared as keys are; otherwise as the
        // lists order their texts. Either way byte for byte, but each the way
        // its column's index serves.
        bool key = false;
    };
    std::vector<Compared> compared;     // a column of the rows read and its value
    // The record's own key column and key, or the empty key of a new record:
    // a record is never the same as itself.
    QByteArray keyColumn;
    BoundParam ownKey;
};

// Reads the lists, procedures and records of one connection: the reading
// algorithms, written once over the driver's primitives (driver.h), which
// keep what differs between the backends. As cheap to make as a reference;
// it keeps only how many connections a whole read of a large list may use.
//
// viewreader.cpp: the plain reads and the whole read of a list, in ranges
// (rangeplan.h plans them, rangedrun.h reads them); deltareload.cpp: the
// changes since a revision and the reload that lays them over the rows held.
class ViewReader {
public:
    explicit ViewReader(Driver& driver) : drv(driver) {}

    Driver& driver() const { return drv; }

    // All rows of a view, the listed columns in their order.
    Snapshot readView(const QByteArray& view, std::span<const ColumnSpec> columns);
    // Runs a row-returning procedure.
    Snapshot readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                           std::span<const ColumnSpec> columns);
    // The row of one of the program's own tables whose `keyColumn` equals
    // `key`, the listed columns in their order; no row when none has it. With
    // `lock` the row is locked against other writers until the transaction
    // ends, where the backend locks rows at all.
    Snapshot readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns, const QByteArray& keyColumn,
                       const BoundParam& key, bool lock);
    // Whether a record other than same.ownKey's holds every value of `same`,
    // texts byte for byte and dates as days; never while a value is null,
    // which equals nothing. With `lock`
    // (inside a write's transaction) a lock on the values is taken first and
    // held until the transaction ends, so that a second save of the same
    // values waits for the first one's end and then reads its record.
    bool anotherHolds(const SameValues& same, bool lock);
    // The rows of one record's history as Driver::historyQuery gives them.
    Snapshot readHistory(const QString& table, const QString& key);
    // The key of the record that the open transaction's write just added to
    // the table, as Driver::addedKeyQuery gives it; empty when none is found.
    QString readAddedKey(const QByteArray& table);
    // The counter's row, in the snapshot or transaction open.
    RevisionSeen readRevision();

    // The rows of `view` that changed since `revision` and the keys of those
    // deleted, or the whole view when that cannot be told or more than
    // `limit` rows changed; all read in one snapshot of the database with the
    // revision it shows. A revision below 0 asks for the whole view, and so
    // does one of another database's history than `identity` names (as
    // ViewChanges::identity gave it). `unseen` is what the read of `revision`
    // had not seen (RowSet::unseen): the changes asked are those.
    // With `readWhole` false a whole view is left unread (ViewChanges::unread)
    // for the caller to read as it chooses, e.g. by readWholeView.
    ViewChanges readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns, std::int64_t revision,
                              int limit, const std::string& identity, bool readWhole = true,
                              const Unseen& unseen = {});
    // The view's rows as a fresh read would give them, in the view's order:
    // the rows `base` holds brought up to date with what changed since its
    // revision, or the whole view read anew (readWholeView) when that cannot
    // be told (the revision is not of this database's history, the log is
    // incomplete), when `base` holds nothing, or when more than a tenth of
    // its rows changed.
    RowSet reloadView(const QByteArray& view, std::span<const ColumnSpec> columns, const RowSet& base);

    // The whole view in its order with the revision and identity it shows, as
    // readViewSince asked for the whole gives it. A list of the contract whose
    // table is estimated to hold at least rangedReads().threshold rows is read
    // in ranges of its sort key on up to rangeReaders() connections at once,
    // in one committed state of the database; each range's rows are a part of
    // the result, laid end to end in the view's order, without a copy.
    RowSet readWholeView(const QByteArray& view, std::span<const ColumnSpec> columns);
    // The ranged read itself, split before each of `splits` (a value for each
    // column of the view's sort key, ascending in the view's order), one
    // connection per range: this one for the first, new readers for the rest.
    // Read on this connection alone when the view has no sort key that ranges
    // can follow or a snapshot of its own cannot be taken here.
    RowSet readRanges(const QByteArray& view, std::span<const ColumnSpec> columns,
                      const std::vector<std::vector<QVariant>>& splits);
    // The rows the view's table is estimated to hold, cheaply; -1 when the
    // view is not a list the contract describes.
    std::int64_t estimatedViewRows(const QByteArray& view);
    // How many connections a whole read of a large view may use; until set,
    // as the cores allow one view at a time.
    void setRangeReaders(int count) { rangeReaderCount = count; }
    int rangeReaders() const;

private:
    // The view's row of avto_delta: the table its index orders and its sort
    // key; none for a view the contract does not describe.
    std::optional<SortOrder> sortOrderOf(const QByteArray& view, std::span<const ColumnSpec> columns);
    RowSet readSplit(const QByteArray& view, std::span<const ColumnSpec> columns, const SortOrder& order,
                     const std::vector<std::vector<QVariant>>& splits);
    // The whole view on this connection, with the revision it shows.
    RowSet readOnHere(const QByteArray& view, std::span<const ColumnSpec> columns);
    // readViewSince's read of only what changed; `out` is left whole when
    // more than `limit` rows changed.
    void readChangedRows(const QByteArray& view, std::span<const ColumnSpec> columns, const QByteArray& changedBody,
                         const QByteArray& goneBody, const Unseen& since, int limit, ViewChanges& out);

    Driver& drv;
    int rangeReaderCount = 0;
};

} // namespace db
