/*
 * Builds the SQL for reading views, procedures, single records and the revision counter, and runs
 * it through the driver, which supplies the placeholders and the parts that differ between
 * backends. A whole view is read either in ranges of its sort key or on this connection alone. The
 * ranged way looks up the sort key in avto_delta, weighs the estimated rows against the threshold,
 * takes split points from a sample and runs the planned ranges. Where one of these steps gives no
 * usable result, the plain read takes over.
 */
#include "viewreader.h"

#include "dateformat.h"
#include "rangedread.h"
#include "rangedrun.h"
#include "sqltext.h"

#include <algorithm>

namespace db {

namespace {

QByteArray textOf(const Snapshot& s, int row, int column)
{
    if (s.isNull(row, column))
        return {};
    // The bytes are copied, so the result does not depend on the snapshot staying alive.
    const std::string_view t = s.text(row, column);
    return QByteArray(t.data(), qsizetype(t.size()));
}

// A bound value as text, the same in every program: what a lock on it is named by.
QByteArray valueText(const BoundParam& p)
{
    // The leading letter keeps types apart: the integer 5 becomes "i5" and the text 5 becomes
    // "t5", so they name different locks.
    switch (p.type) {
    case ParamType::Integer: return "i" + QByteArray::number(p.value.toLongLong());
    case ParamType::DateTime: return "d" + toIsoText(p.value.toDateTime());
    case ParamType::String: break;
    }
    return "t" + p.value.toString().toUtf8();
}

} // namespace

Snapshot ViewReader::readView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    return drv.select("SELECT " + columnList(columns) + " FROM " + quoted(view), {}, columns);
}

Snapshot ViewReader::readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                                   std::span<const ColumnSpec> columns)
{
    return drv.select(drv.procedureQuery(name, params, columns), params, columns);
}

Snapshot ViewReader::readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                               const QByteArray& keyColumn, const BoundParam& key, bool lock)
{
    // The key is bound under the driver's first placeholder; the name the caller gave it is not
    // used.
    const BoundParam keyParam{drv.placeholder(1, key.type), key.type, key.value};
    const QByteArray sql =
        "SELECT " + columnList(columns) + " FROM " + drv.keyedRows(table, keyColumn, keyParam.name, lock);
    return drv.select(sql, std::span<const BoundParam>(&keyParam, 1), columns);
}

bool ViewReader::anotherHolds(const SameValues& same, bool lock)
{
    const ColumnSpec key[] = {{same.keyColumn, same.ownKey.type == ParamType::Integer ? FieldClass::Integer
                                                                                      : FieldClass::String}};
    // A null equals nothing, so the answer is known here, before a lock is taken or a query run.
    auto isNull = [](const BoundParam& p) { return p.value.isNull(); };
    if (std::any_of(same.arguments.begin(), same.arguments.end(), isNull)
        || std::any_of(same.compared.begin(), same.compared.end(),
                       [&](const SameValues::Compared& c) { return isNull(c.value); }))
        return false;

    // The procedure's arguments first, as its query numbers them; then the
    // compared values and the key.
    std::vector<BoundParam> params(same.arguments.begin(), same.arguments.end());
    QByteArray from;
    if (same.procedure) {
        // The procedure has to return the key column as well as the compared ones, since the outer
        // query selects and filters on it.
        std::vector<ColumnSpec> read(key, key + 1);
        for (const SameValues::Compared& c : same.compared)
            read.push_back({c.column, fieldClassOf(c.value.type)});
        from = "(" + drv.procedureQuery(same.list, same.arguments, read) + ") AS same_rows";
    } else {
        from = quoted(same.list);
    }
    QByteArray where;
    QByteArray lockText = same.list;
    for (const SameValues::Compared& c : same.compared) {
        // Numbering goes on after the arguments: with two of them, the first compared value gets
        // placeholder 3. Keys are compared as plain quoted columns, other values through the
        // driver's ordering expression.
        params.push_back({drv.placeholder(int(params.size()) + 1, c.value.type), c.value.type, c.value.value});
        where += (where.isEmpty() ? "" : " AND ")
            + (c.key ? quoted(c.column) : drv.orderedBy({c.column, fieldClassOf(c.value.type)})) + " = "
            + params.back().name;
    }
    // The own key is added to the parameters only after this loop, so two saves of the same values
    // by different records name the same lock. The zero byte between values keeps "ab", "c" apart
    // from "a", "bc".
    for (const BoundParam& p : params)
        lockText += '\0' + valueText(p);
    params.push_back({drv.placeholder(int(params.size()) + 1, same.ownKey.type), same.ownKey.type,
                      same.ownKey.value});
    where += (where.isEmpty() ? "" : " AND ") + quoted(same.keyColumn) + " <> " + params.back().name;

    // The lock must come before the query. Taken after it, two saves could both find no match and
    // both go on to write.
    if (lock)
        drv.lockUntilEnd(lockText);
    // One matching row settles the question, so the query stops at the first.
    return drv.select("SELECT " + quoted(same.keyColumn) + " FROM " + from + " WHERE " + where + " LIMIT 1", params,
                      key).rowCount() > 0;
}

Snapshot ViewReader::readHistory(const QString& table, const QString& key)
{
    static const ColumnSpec columns[] = {{"id", FieldClass::Integer}, {"at", FieldClass::Integer},
                                         {"who", FieldClass::String}, {"what", FieldClass::String},
                                         {"col", FieldClass::String}, {"old", FieldClass::String},
                                         {"new", FieldClass::String}};
    const BoundParam params[] = {{drv.placeholder(1, ParamType::String), ParamType::String, table},
                                 {drv.placeholder(2, ParamType::String), ParamType::String, key}};
    return drv.select(drv.historyQuery(), params, columns);
}

QString ViewReader::readAddedKey(const QByteArray& table)
{
    static const ColumnSpec columns[] = {{"key", FieldClass::String}};
    const BoundParam param{drv.placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(table)};
    const Snapshot added = drv.select(drv.addedKeyQuery(), std::span<const BoundParam>(&param, 1), columns);
    // Anything but exactly one row gives an empty key, so the caller is not handed one of several.
    return added.rowCount() == 1 ? added.string(0, 0) : QString();
}

RevisionSeen ViewReader::readRevision()
{
    static const ColumnSpec counterColumns[] = {{"rev", FieldClass::Integer},
                                                {"logfrom", FieldClass::Integer},
                                                {"identity", FieldClass::String},
                                                {"bytewise", FieldClass::Integer},
                                                {"above", FieldClass::Integer},
                                                {"running", FieldClass::String}};
    const Snapshot counter = drv.select(drv.counterQuery(), drv.counterParams(), counterColumns);
    RevisionSeen seen;
    // Without exactly one counter row the defaults stay, and revision -1 says that the database
    // keeps none.
    if (counter.rowCount() == 1) {
        seen.revision = counter.integer(0, 0);
        seen.logFrom = counter.integer(0, 1);
        seen.identity = counter.text(0, 2);
        seen.bytewise = counter.integer(0, 3) == 1;
        seen.unseen.above = counter.integer(0, 4);
        // "4,7" gives 4 and 7. An empty or null text still splits into one empty piece, which must
        // be skipped or it would be taken as 0.
        for (const QByteArray& r : textOf(counter, 0, 5).split(','))
            if (!r.isEmpty())
                seen.unseen.running.push_back(r.toLongLong());
    }
    return seen;
}

int ViewReader::rangeReaders() const
{
    // A count of 0 or less means that none was set, and the number then follows from the cores,
    // reckoned for one view.
    return rangeReaderCount > 0 ? rangeReaderCount : rangeReadersFor(1, drv.coresPerRange());
}

std::optional<SortOrder> ViewReader::sortOrderOf(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    static const ColumnSpec deltaColumns[] = {{"keytable", FieldClass::String}, {"sortkey", FieldClass::String}};
    const BoundParam viewName{drv.placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(view)};
    const Snapshot delta = drv.select("SELECT keytable, sortkey FROM avto_delta WHERE \"view\" = " + viewName.name,
                                      std::span<const BoundParam>(&viewName, 1), deltaColumns);
    // No row, or a null key table, means that the view has no order that ranges could follow.
    if (delta.rowCount() != 1 || delta.isNull(0, 0))
        return std::nullopt;
    SortOrder order;
    order.table = textOf(delta, 0, 0);
    for (const QByteArray& part : textOf(delta, 0, 1).split(',')) {
        const QByteArray name = part.trimmed();
        // The names in avto_delta may differ in case from the columns asked for. The caller's
        // column is the one kept, with its field class, so a key column that is not among those
        // read rules out ranges.
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnSpec& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns.end())
            return std::nullopt;
        order.key.push_back(*it);
    }
    // Nulls are looked for in the sort column alone: the row key has none.
    if (order.key.empty() || order.key.size() > 2)
        return std::nullopt;
    return order;
}

std::int64_t ViewReader::estimatedViewRows(const QByteArray& view)
{
    static const ColumnSpec tableColumn[] = {{"keytable", FieldClass::String}};
    const BoundParam viewName{drv.placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(view)};
    const Snapshot delta = drv.select("SELECT keytable FROM avto_delta WHERE \"view\" = " + viewName.name,
                                      std::span<const BoundParam>(&viewName, 1), tableColumn);
    if (delta.rowCount() != 1 || delta.isNull(0, 0))
        return -1;
    // The estimate is of the table behind the view, not of the view itself.
    return drv.estimatedRows(textOf(delta, 0, 0));
}

RowSet ViewReader::readOnHere(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    // A revision of -1 asks for the whole view. The revision, identity and unseen changes that
    // came with the rows are then carried over, so that a later reload can start from them.
    ViewChanges whole = readViewSince(view, columns, -1, -1, {});
    RowSet rows(std::move(whole.rows));
    rows.setRevision(whole.revision);
    rows.setIdentity(std::move(whole.identity));
    rows.setUnseen(std::move(whole.unseen));
    return rows;
}

RowSet ViewReader::readWholeView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    // The checks run from cheap to dear: the reader count needs no query of the lists, the sort
    // key takes one small query, and the sample is drawn only once ranges are worth it.
    int readers = rangeReaders();
    if (readers < 2)
        return readOnHere(view, columns);
    const std::optional<SortOrder> order = sortOrderOf(view, columns);
    if (!order)
        return readOnHere(view, columns);
    const std::int64_t rows = drv.estimatedRows(order->table);
    // Each range should have at least the threshold's rows. With 8 readers, a threshold of 100000
    // and 250000 rows, 2 ranges are read; with 150000 rows it comes to 1, and the view is read
    // here. An unknown estimate of -1 also ends below 2. The inner max keeps a threshold of 0 from
    // dividing by zero.
    readers = int(std::min<std::int64_t>(readers, rows / std::max<std::int64_t>(1, rangedReads().threshold)));
    if (readers < 2)
        return readOnHere(view, columns);
    const Snapshot sample = drv.sortKeySample(order->table, order->key, readers * samplesPerRange);
    return readSplit(view, columns, *order, boundsFromSample(sample, readers));
}

RowSet ViewReader::readRanges(const QByteArray& view, std::span<const ColumnSpec> columns,
                              const std::vector<std::vector<QVariant>>& splits)
{
    // Neither the size of the table nor the reader count is looked at here: the caller's splits
    // decide how many ranges there are.
    const std::optional<SortOrder> order = sortOrderOf(view, columns);
    if (!order)
        return readOnHere(view, columns);
    return readSplit(view, columns, *order, splits);
}

RowSet ViewReader::readSplit(const QByteArray& view, std::span<const ColumnSpec> columns, const SortOrder& order,
                             const std::vector<std::vector<QVariant>>& splits)
{
    // No split point means a single range, which is the plain read.
    if (splits.empty())
        return readOnHere(view, columns);
    // An empty result means that the ranges could not be read, and the whole view is then read
    // again from the start on this connection.
    std::optional<RowSet> rows = runRanges(drv, planRanges(drv, view, columns, order, splits), columns);
    return rows ? std::move(*rows) : readOnHere(view, columns);
}

} // namespace db
