/*
 * Finds, keeps and restores a dataset's current record by its key, which is the value of its first
 * column. Keys are used because record numbers may shift when rows are read anew. KeptRecords
 * notes the keys when it is made, and restore looks them up again in the rows held by then.
 */
#include "currentrecord.h"

#include "dataset.h"

#include <QStringList>
#include <algorithm>

namespace {

// Where the record of `key` is, compared on the rows as held: a million
// rows are looked through without a string made for each.
int recordOfKey(const db::Dataset& rows, const QString& key)
{
    const db::RowSet& held = rows.snapshot();
    if (key.isEmpty() || held.columnCount() == 0)
        return -1;
    const int n = held.rowCount();
    if (held.kind(0) == db::CellKind::Integer) {
        // A key that is not a number leaves ok false, so the loop is skipped and no record is
        // found.
        bool ok = false;
        const qint64 wanted = key.toLongLong(&ok);
        for (int r = 0; ok && r < n; ++r)
            if (!held.isNull(r, 0) && held.integer(r, 0) == wanted)
                return r;
        return -1;
    }
    // The key is converted to UTF-8 once and compared byte for byte. The array must outlive the
    // view made over it.
    const QByteArray wanted = key.toUtf8();
    const std::string_view text(wanted.constData(), std::size_t(wanted.size()));
    for (int r = 0; r < n; ++r)
        if (!held.isNull(r, 0) && held.text(r, 0) == text)
            return r;
    return -1;
}

QString keyOf(const db::Dataset& rows, int record)
{
    return rows.fields().front()->stringAt(record);
}

} // namespace

QString currentKey(const db::Dataset& rows)
{
    const int record = rows.active() ? rows.recNo() : -1;
    return record >= 0 && !rows.fields().empty() ? keyOf(rows, record) : QString();
}

bool makeCurrent(db::Dataset& rows, const QString& key)
{
    const int record = rows.active() ? recordOfKey(rows, key) : -1;
    if (record < 0)
        return false;
    // Reached only when the key was found; otherwise the current record stays where it was.
    rows.setRecNo(record);
    return true;
}

QString keyOfNeighbour(const db::Dataset& rows, std::span<const int> order)
{
    const int record = rows.active() ? rows.recNo() : -1;
    // Without a current record the count is taken as 0, so one test covers that case and a list
    // with no neighbour to offer.
    const int n = record >= 0 ? rows.recordCount() : 0;
    if (n < 2)
        return {};
    int place = record;
    if (!order.empty()) {
        const auto at = std::find(order.begin(), order.end(), record);
        // The current record is not among those shown, so it has no neighbour there.
        if (at == order.end())
            return {};
        place = int(at - order.begin());
    }
    const int shown = order.empty() ? n : int(order.size());
    // The next record is preferred, and the one before it at the end. With the order 4, 2, 7,
    // record 2 gives the key of record 7, and record 7 gives that of record 2.
    const int neighbour = place + 1 < shown ? place + 1 : place - 1;
    return keyOf(rows, order.empty() ? neighbour : order[std::size_t(neighbour)]);
}

KeptRecords::KeptRecords(std::span<db::Dataset* const> datasets)
{
    // Only pointers to the datasets are kept, so they must still exist when restore is called.
    for (db::Dataset* d : datasets)
        kept.emplace_back(d, currentKey(*d));
}

void KeptRecords::restore(const db::Dataset* dataset, const QString& chosen) const
{
    // A chosen record gone meanwhile leaves the kept one current.
    for (const auto& [rows, key] : kept)
        if (rows != dataset || !makeCurrent(*rows, chosen))
            makeCurrent(*rows, key);
}

QString recordName(db::Dataset& rows, std::span<const char* const> fields)
{
    QStringList parts;
    for (const char* name : fields)
        parts << rows.fieldByName(QString::fromLatin1(name)).asString();
    return parts.join(QStringLiteral(", "));
}
