#pragma once

#include "driver.h"
#include "snapshot.h"

#include <QByteArray>
#include <vector>

namespace db {

class Connection;
class Dataset;
class StoredProc;
struct SameValues;

// The values of one record as a form loaded them from the current row of a
// dataset, to tell at the save whether another user changed or deleted the
// record since. The dataset's fields carry the names of the table's columns.
class LoadedRecord {
public:
    // Throws DbError (Reason::Missing) when the dataset has no current row.
    LoadedRecord(Dataset& rows, const QByteArray& table, const QByteArray& keyColumn,
                 const std::vector<QByteArray>& columns);

    // Inside the write's transaction, before the write: throws DbError
    // (Reason::Changed) unless the record still holds the loaded values. The
    // record stays locked against other writers until the transaction ends.
    void verify(Driver& driver) const;
    // What became of the record since it was loaded (or last written), read
    // now without a lock, for a form to tell the clerk before any save.
    enum class State { Same, Changed, Deleted };
    State state(Driver& driver) const;
    // After the write, inside the same transaction: the record as it is now.
    Snapshot reread(Driver& driver) const;
    // What the form compares the next save with, once the write was committed.
    void accept(Snapshot now) { values = std::move(now); }
    // The record's key, as text.
    QString keyText() const { return key.value.toString(); }

private:
    Snapshot read(Driver& driver, bool lock) const;
    bool holdsLoaded(const Snapshot& now) const;
    QByteArray table;
    QByteArray keyColumn;
    std::vector<ColumnSpec> columns;
    BoundParam key;
    Snapshot values;   // one row
};

// A record that a write adds to `table`: its key, made by the database, is
// read back in the write's own transaction.
struct AddedRecord {
    QByteArray table;
    QString key;   // empty until known
};

// Executes a write procedure and commits the open transaction. With a record
// to change, only while it still holds what was loaded; once committed the
// record holds what was written, for the next save to compare with. With an
// added record, its key is read after the write. With `same`, only while no
// other record holds those values (ViewReader::anotherHolds, under its lock):
// else it throws DbError (Reason::Same) with nothing written. A transaction
// that the server gives up in a deadlock (Reason::Conflict) is begun again
// and run once more before the error is let through.
void execAndCommit(Connection& connection, StoredProc& procedure, LoadedRecord* record,
                   AddedRecord* added = nullptr, const SameValues* same = nullptr);

} // namespace db
