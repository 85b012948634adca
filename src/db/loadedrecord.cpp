#include "loadedrecord.h"

#include "connection.h"
#include "dataset.h"
#include "dberror.h"
#include "storedproc.h"
#include "viewreader.h"

#include <chrono>
#include <thread>
#include <utility>

namespace db {

namespace {

bool isInteger(FieldClass fc) { return fc == FieldClass::Integer || fc == FieldClass::AutoInc; }

bool sameCell(const Snapshot& a, int rowA, const Snapshot& b, int rowB, int column)
{
    if (a.isNull(rowA, column) || b.isNull(rowB, column))
        return a.isNull(rowA, column) == b.isNull(rowB, column);
    if (a.kind(column) == CellKind::Integer)
        return a.integer(rowA, column) == b.integer(rowB, column);
    return a.text(rowA, column) == b.text(rowB, column);
}

} // namespace

LoadedRecord::LoadedRecord(Dataset& rows, const QByteArray& tableName, const QByteArray& keyName,
                           const std::vector<QByteArray>& names)
    : table(tableName), keyColumn(keyName)
{
    const int row = rows.active() ? rows.recNo() : -1;
    if (row < 0)
        throw DbError(QStringLiteral("%1: no current record").arg(rows.objectName()), Reason::Missing);

    const Field& keyField = rows.fieldByName(QString::fromLatin1(keyName));
    key = isInteger(keyField.fieldClass())
        ? BoundParam{"@key", ParamType::Integer, QVariant(keyField.integerAt(row))}
        : BoundParam{"@key", ParamType::String, QVariant(keyField.stringAt(row))};

    // The loaded cells exactly as the dataset holds them, so that they compare
    // with a fresh read of the same columns byte for byte.
    std::vector<const Field*> fields;
    std::vector<CellKind> kinds;
    for (const QByteArray& name : names) {
        const Field& f = rows.fieldByName(QString::fromLatin1(name));
        fields.push_back(&f);
        columns.push_back({name, f.fieldClass()});
        kinds.push_back(isInteger(f.fieldClass()) ? CellKind::Integer : CellKind::Text);
    }
    const RowSet& loaded = rows.snapshot();
    SnapshotBuilder builder(kinds);
    for (const Field* f : fields) {
        const int column = f->index();
        if (loaded.isNull(row, column)) {
            builder.appendNull();
        } else if (loaded.kind(column) == CellKind::Integer) {
            builder.appendInteger(loaded.integer(row, column));
        } else {
            const std::string_view text = loaded.text(row, column);
            builder.appendText(text.data(), text.size());
        }
    }
    builder.endRow();
    values = builder.finish();
}

Snapshot LoadedRecord::read(Driver& driver, bool lock) const
{
    return ViewReader(driver).readKeyed(table, columns, keyColumn, key, lock);
}

bool LoadedRecord::holdsLoaded(const Snapshot& now) const
{
    bool same = now.rowCount() == 1;
    for (int c = 0; same && c < int(columns.size()); ++c)
        same = sameCell(values, 0, now, 0, c);
    return same;
}

LoadedRecord::State LoadedRecord::state(Driver& driver) const
{
    const Snapshot now = read(driver, false);
    return now.rowCount() == 0 ? State::Deleted : holdsLoaded(now) ? State::Same : State::Changed;
}

void LoadedRecord::verify(Driver& driver) const
{
    if (!holdsLoaded(read(driver, true)))
        throw DbError(QStringLiteral("%1 %2: the record was changed or deleted since it was read")
                          .arg(QString::fromLatin1(table), key.value.toString()),
                      Reason::Changed);
}

Snapshot LoadedRecord::reread(Driver& driver) const
{
    return read(driver, false);
}

void execAndCommit(Connection& connection, StoredProc& procedure, LoadedRecord* record, AddedRecord* added,
                   const SameValues* same)
{
    // A transaction the server gave up in a deadlock wrote nothing: it is
    // made again from its beginning, check included, once, and never once
    // the commit was sent. It first leaves the other transaction a moment:
    // that one was only woken, and a retry at once could take back what it
    // waits for and close the same cycle again.
    Snapshot written;
    for (bool again = true;;) {
        try {
            // The values' lock first, before any row's: every save takes
            // its locks in this order.
            if (same && ViewReader(connection.driver()).anotherHolds(*same, true))
                throw DbError(QStringLiteral("%1: another record holds the same values")
                                  .arg(QString::fromLatin1(same->list)),
                              Reason::Same);
            if (record)
                record->verify(connection.driver());
            procedure.execProc();
            if (record)
                written = record->reread(connection.driver());
            if (added)
                added->key = ViewReader(connection.driver()).readAddedKey(added->table);
            break;
        } catch (const DbError& e) {
            if (e.reason() != Reason::Conflict || !std::exchange(again, false))
                throw;
            connection.rollbackTrans();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connection.beginTrans();
        }
    }
    connection.commitTrans();
    if (record)
        record->accept(std::move(written));
}

} // namespace db
