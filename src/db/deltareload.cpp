// The changes of a view since a revision, read in one snapshot, and the
// reload that lays them over the rows held (the merge: deltamerge.cpp).
#include "deltareload.h"

#include "dberror.h"
#include "sqltext.h"

#include <QStringList>
#include <string_view>

namespace db {

namespace {

QByteArray textOf(const Snapshot& s, int column)
{
    if (s.isNull(0, column))
        return {};
    const std::string_view t = s.text(0, column);
    return QByteArray(t.data(), qsizetype(t.size()));
}

// Past this many runs a row takes long to find; a whole read starts afresh.
constexpr std::size_t maxRuns = 1 << 16;

} // namespace

ViewChanges ViewReader::readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                      std::int64_t revision, int limit, const std::string& identity, bool readWhole,
                                      const Unseen& unseen)
{
    ViewChanges out;
    if (!drv.beginSnapshot()) {
        out.rows = readView(view, columns);
        return out;
    }
    try {
        const RevisionSeen seen = readRevision();
        out.revision = seen.revision;
        out.identity = seen.identity;
        out.unseen = seen.unseen;
        const std::int64_t logFrom = seen.logFrom;
        const bool bytewise = seen.bytewise;
        if (drv.revisionMayLag() && identity == out.identity && revision > out.revision && out.revision >= 0)
            out.revision = revision;
        out.datesByValue = drv.datesByValue();
        // The view's row of avto_delta: the statements that read its deleted
        // keys and its changed rows, and its order.
        static const ColumnSpec deltaColumns[] = {
            {"gone", FieldClass::String}, {"sortkey", FieldClass::String}, {"body", FieldClass::String}};
        const BoundParam viewName{drv.placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(view)};
        const Snapshot delta = drv.select("SELECT gone, sortkey, body FROM avto_delta WHERE \"view\" = " + viewName.name,
                                      std::span<const BoundParam>(&viewName, 1), deltaColumns);
        const bool described = delta.rowCount() == 1;
        if (described)
            for (const QByteArray& name : textOf(delta, 1).split(','))
                out.sortKey.push_back(name.trimmed());

        // The log tells what went only from logfrom on, and only up to the
        // revision now; a revision of another history (another database, this
        // one restored from a copy) is not ours; the merge orders texts by their
        // UTF-8 bytes, which a database of another encoding does not.
        const bool changesAlone = described && out.revision >= 0 && revision >= 0 && revision >= logFrom
            && revision <= out.revision && limit >= 0 && identity == out.identity && bytewise
            && !delta.text(0, 0).empty();
        // A read that knew no more than its revision missed all that came after it.
        const Unseen since = unseen.above >= revision ? unseen : Unseen{revision, {}};
        if (changesAlone)
            readChangedRows(view, columns, textOf(delta, 2), textOf(delta, 0), since, limit, out);
        if (out.whole && readWhole)
            out.rows = readView(view, columns);
        out.unread = out.whole && !readWhole;
    } catch (...) {
        // The read's own error is the one to tell.
        try {
            drv.endSnapshot(false);
        } catch (const DbError&) {
        }
        throw;
    }
    drv.endSnapshot(true);
    return out;
}

void ViewReader::readChangedRows(const QByteArray& view, std::span<const ColumnSpec> columns,
                                 const QByteArray& changedBody, const QByteArray& goneBody, const Unseen& since,
                                 int limit, ViewChanges& out)
{
    const QByteArray list = columnList(columns);
    // The view itself is asked too: a view gone or changed fails as a
    // whole read of it would.
    drv.select("SELECT " + list + " FROM " + quoted(view) + " LIMIT 0", {}, columns);
    // $1: above it every change is unseen; $3: the transactions then running,
    // as an array's text (the embedded registry's queries ask for none).
    QStringList running;
    for (const std::int64_t r : since.running)
        running << QString::number(r);
    const QString runningArray = '{' + running.join(',') + '}';
    // The running transactions are bound only where the query asks for them:
    // a name the statement lacks is refused.
    const auto paramsOf = [&](const QByteArray& body, qint64 rows) {
        std::vector<BoundParam> params{{drv.placeholder(1, ParamType::Integer), ParamType::Integer, qint64(since.above)},
                                       {drv.placeholder(2, ParamType::Integer), ParamType::Integer, rows}};
        const QByteArray runningName = drv.placeholder(3, ParamType::String);
        const qsizetype cast = runningName.indexOf("::");
        if (body.contains(cast < 0 ? runningName : runningName.left(cast)))
            params.push_back({runningName, ParamType::String, runningArray});
        return params;
    };
    const std::vector<BoundParam> changedParams = paramsOf(changedBody, qint64(limit) + 1);
    Snapshot changed = drv.select("SELECT " + list + " FROM (" + changedBody + ") AS d LIMIT " + changedParams[1].name,
                              changedParams, columns);
    if (changed.rowCount() > limit)
        return;
    const std::vector<BoundParam> goneParams = paramsOf(goneBody, qint64(limit) + 1 - changed.rowCount());
    static const ColumnSpec keyColumn[] = {{"key", FieldClass::String}};
    const Snapshot gone = drv.select("SELECT key FROM (" + goneBody + ") AS g LIMIT " + goneParams[1].name, goneParams,
                                 keyColumn);
    if (changed.rowCount() + gone.rowCount() > limit)
        return;
    out.whole = false;
    out.rows = std::move(changed);
    for (int r = 0; r < gone.rowCount(); ++r)
        out.deletedKeys.emplace_back(gone.text(r, 0));
}

RowSet ViewReader::reloadView(const QByteArray& view, std::span<const ColumnSpec> columns, const RowSet& base)
{
    // The rows laid over the first part count as changed: over many reloads
    // they add up to a whole read, which starts afresh with one part.
    const bool buildable = base.revision() >= 0 && !base.parts().empty() && base.runs().size() < maxRuns
        && base.columnCount() == int(columns.size());
    const int limit = base.rowCount() / 10 - base.overlaidRows();
    if (!buildable || limit < 0)
        return readWholeView(view, columns);
    ViewChanges changes = readViewSince(view, columns, base.revision(), limit, base.identity(), false, base.unseen());
    RowSet rows;
    if (changes.unread || (!changes.whole && !mergeChanges(base, changes, columns, rows)))
        return readWholeView(view, columns);
    if (changes.whole)
        rows = RowSet(std::move(changes.rows));
    rows.setRevision(changes.revision);
    rows.setIdentity(std::move(changes.identity));
    rows.setUnseen(std::move(changes.unseen));
    return rows;
}

} // namespace db
