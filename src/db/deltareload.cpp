#include "deltareload.h"

#include "dateformat.h"
#include "dberror.h"
#include "sqltext.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace db {

namespace {

// Ends a snapshot that an error leaves behind.
struct SnapshotGuard {
    ChangeQueries& queries;
    bool open = true;
    ~SnapshotGuard()
    {
        if (open) {
            try {
                queries.endSnapshot();
            } catch (const DbError&) {
            }
        }
    }
};

// How the view orders one column of its sort key.
struct SortColumn {
    int column;
    bool asDate;
};

// As the database orders the view: texts byte-wise, dates as dates where it
// orders them so; NULL first.
int compareRows(const Snapshot& a, int ra, const Snapshot& b, int rb, const std::vector<SortColumn>& columns)
{
    for (const auto [c, asDate] : columns) {
        const bool na = a.isNull(ra, c), nb = b.isNull(rb, c);
        if (na || nb) {
            if (na != nb)
                return na ? -1 : 1;
            continue;
        }
        if (a.kind(c) == CellKind::Integer) {
            const std::int64_t x = a.integer(ra, c), y = b.integer(rb, c);
            if (x != y)
                return x < y ? -1 : 1;
            continue;
        }
        const int order = asDate ? compareIsoDates(a.text(ra, c), b.text(rb, c)) : a.text(ra, c).compare(b.text(rb, c));
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

// The keys whose rows leave the list, matched against one row at a time.
class KeySet {
public:
    KeySet(std::vector<std::string> keys, bool integers) : texts(std::move(keys)), integral(integers)
    {
        for (const std::string& k : texts) {
            if (integral)
                numbers.insert(std::strtoll(k.c_str(), nullptr, 10));
            else
                views.insert(k);
        }
    }
    bool contains(const Snapshot& s, int row, int column) const
    {
        if (s.isNull(row, column))
            return false;
        if (integral)
            return numbers.count(s.integer(row, column)) > 0;
        const std::string_view key = s.text(row, column);
        // A few keys (one edit's) are compared faster than hashed.
        if (texts.size() <= 8) {
            for (const std::string& k : texts)
                if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
                    return true;
            return false;
        }
        return views.count(key) > 0;
    }

private:
    std::vector<std::string> texts;
    bool integral;
    std::unordered_set<std::int64_t> numbers;
    std::unordered_set<std::string_view> views;
};

std::string keyText(const Snapshot& s, int row, int column)
{
    if (s.kind(column) == CellKind::Integer)
        return std::to_string(s.integer(row, column));
    const std::string_view t = s.text(row, column);
    return std::string(t);
}

// Past this many runs a row takes long to find; a whole read starts afresh.
constexpr std::size_t maxRuns = 1 << 16;

} // namespace

ViewChanges readChanges(ChangeQueries& queries, Driver& driver, const QByteArray& view,
                        std::span<const ColumnSpec> columns, std::int64_t revision, int limit,
                        const std::string& identity)
{
    ViewChanges out;
    if (!queries.beginSnapshot()) {
        out.rows = driver.readView(view, columns);
        return out;
    }
    SnapshotGuard guard{queries};
    static const ColumnSpec counterColumns[] = {{"rev", FieldClass::Integer},
                                                {"logfrom", FieldClass::Integer},
                                                {"identity", FieldClass::String},
                                                {"bytewise", FieldClass::Integer}};
    const Snapshot counter = queries.select(queries.counterQuery(), queries.counterParams(), counterColumns);
    std::int64_t logFrom = -1;
    bool bytewise = false;
    if (counter.rowCount() == 1) {
        out.revision = counter.integer(0, 0);
        logFrom = counter.integer(0, 1);
        out.identity = counter.text(0, 2);
        bytewise = counter.integer(0, 3) == 1;
        if (queries.revisionMayLag() && identity == out.identity && revision > out.revision && out.revision >= 0)
            out.revision = revision;
    }
    out.datesByValue = queries.datesByValue();
    static const ColumnSpec howColumns[] = {
        {"gone", FieldClass::String}, {"sortkey", FieldClass::String}, {"body", FieldClass::String}};
    const BoundParam viewName{queries.placeholder(1), ParamType::String, QString::fromLatin1(view)};
    const Snapshot how = queries.select(
        "SELECT gone, sortkey, body FROM avto_delta WHERE \"view\" = " + queries.placeholder(1),
        std::span<const BoundParam>(&viewName, 1), howColumns);
    if (how.rowCount() == 1)
        for (const QByteArray& name : QByteArray(how.text(0, 1).data(), qsizetype(how.text(0, 1).size())).split(','))
            out.sortKey.push_back(name.trimmed());

    // The log tells what went only from logfrom on, and only up to the
    // revision now; a revision of another history (another database, this
    // one restored from a copy) is not ours; the merge orders texts by their
    // UTF-8 bytes, which a database of another encoding does not.
    const bool knowable = how.rowCount() == 1 && out.revision >= 0 && revision >= 0 && revision >= logFrom
        && revision <= out.revision && limit >= 0 && identity == out.identity && bytewise
        && !how.text(0, 0).empty();
    const QByteArray list = columnList(columns);
    if (knowable) {
        // The view itself is asked too: a view gone or changed fails as a
        // whole read of it would.
        queries.select("SELECT " + list + " FROM " + quoted(view) + " LIMIT 0", {}, columns);
        const std::string_view body = how.text(0, 2);
        const BoundParam changedParams[] = {{queries.placeholder(1), ParamType::Integer, qint64(revision)},
                                            {queries.placeholder(2), ParamType::Integer, qint64(limit) + 1}};
        Snapshot changed = queries.select("SELECT " + list + " FROM ("
                                              + QByteArray(body.data(), qsizetype(body.size())) + ") AS d LIMIT "
                                              + queries.placeholder(2),
                                          changedParams, columns);
        if (changed.rowCount() <= limit) {
            const std::string_view goneBody = how.text(0, 0);
            const BoundParam goneParams[] = {
                {queries.placeholder(1), ParamType::Integer, qint64(revision)},
                {queries.placeholder(2), ParamType::Integer, qint64(limit) + 1 - changed.rowCount()}};
            static const ColumnSpec keyColumn[] = {{"key", FieldClass::String}};
            const Snapshot gone = queries.select("SELECT key FROM ("
                                                     + QByteArray(goneBody.data(), qsizetype(goneBody.size()))
                                                     + ") AS g LIMIT " + queries.placeholder(2),
                                                 goneParams, keyColumn);
            if (changed.rowCount() + gone.rowCount() <= limit) {
                out.whole = false;
                out.rows = std::move(changed);
                for (int r = 0; r < gone.rowCount(); ++r)
                    out.deletedKeys.emplace_back(gone.text(r, 0));
            }
        }
    }
    if (out.whole)
        out.rows = driver.readView(view, columns);
    guard.open = false;
    queries.endSnapshot();
    return out;
}

bool mergeChanges(const RowSet& base, ViewChanges& changes, std::span<const ColumnSpec> columns, RowSet& merged)
{
    std::vector<SortColumn> sortColumns;
    for (const QByteArray& name : changes.sortKey) {
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnSpec& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns.end())
            return false;
        sortColumns.push_back({int(it - columns.begin()), changes.datesByValue && it->fieldClass == FieldClass::DateTime});
    }
    if (sortColumns.empty() || base.parts().empty())
        return false;
    const int keyColumn = sortColumns.back().column;
    const FieldClass keyClass = columns[std::size_t(keyColumn)].fieldClass;
    const bool integerKey = keyClass == FieldClass::Integer || keyClass == FieldClass::AutoInc;

    std::vector<std::shared_ptr<const Snapshot>> parts = base.parts();
    const int patchPart = int(parts.size());
    parts.push_back(std::make_shared<const Snapshot>(std::move(changes.rows)));
    const Snapshot& patch = *parts.back();
    const int n = base.rowCount();
    const int m = patch.rowCount();

    std::vector<int> order(static_cast<std::size_t>(m));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return compareRows(patch, a, patch, b, sortColumns) < 0; });

    // Where each changed row goes; a row whose sort key stayed is found
    // there, the others (and the deleted keys) by a pass over the keys.
    std::vector<int> at(static_cast<std::size_t>(m));
    std::vector<int> removed;
    std::vector<std::string> unplaced = std::move(changes.deletedKeys);
    for (const int j : order) {
        int lo = 0, hi = n;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            const auto [part, row] = base.locate(mid);
            if (compareRows(*part, row, patch, j, sortColumns) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        at[std::size_t(j)] = lo;
        bool same = false;
        if (lo < n) {
            const auto [part, row] = base.locate(lo);
            same = compareRows(*part, row, patch, j, sortColumns) == 0;
        }
        if (same)
            removed.push_back(lo);
        else
            unplaced.push_back(keyText(patch, j, keyColumn));
    }
    const std::vector<RowSet::Run>& runs = base.runs();
    if (!unplaced.empty()) {
        const KeySet gone(std::move(unplaced), integerKey);
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const int end = r + 1 < runs.size() ? runs[r + 1].start : n;
            const Snapshot& part = *parts[std::size_t(runs[r].part)];
            for (int i = runs[r].start; i < end; ++i)
                if (gone.contains(part, runs[r].first + (i - runs[r].start), keyColumn))
                    removed.push_back(i);
        }
    }
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());

    std::vector<RowSet::Run> out;
    int total = 0;
    auto put = [&](int part, int first, int count) {
        if (count <= 0)
            return;
        if (!out.empty()) {
            const RowSet::Run& last = out.back();
            if (last.part == part && last.first + (total - last.start) == first) {
                total += count;
                return;
            }
        }
        out.push_back({total, part, first});
        total += count;
    };
    // Base rows [from, to) as they lie in the parts.
    std::size_t run = 0;
    auto putMapped = [&](int from, int to) {
        while (run + 1 < runs.size() && runs[run + 1].start <= from)
            ++run;
        while (from < to) {
            const int end = run + 1 < runs.size() ? runs[run + 1].start : n;
            const int count = std::min(to, end) - from;
            put(runs[run].part, runs[run].first + (from - runs[run].start), count);
            from += count;
            if (from >= end)
                ++run;
        }
    };
    std::size_t next = 0;
    auto putBase = [&](int from, int to) {
        while (from < to) {
            while (next < removed.size() && removed[next] < from)
                ++next;
            if (next < removed.size() && removed[next] == from) {
                ++from;
                continue;
            }
            const int stop = next < removed.size() ? std::min(to, removed[next]) : to;
            putMapped(from, stop);
            from = stop;
        }
    };
    int cursor = 0;
    for (const int j : order) {
        const int place = std::max(cursor, at[std::size_t(j)]);
        putBase(cursor, place);
        put(patchPart, j, 1);
        cursor = place;
    }
    putBase(cursor, n);

    // Parts no row points to any more are let go.
    std::vector<int> renumber(parts.size(), -1);
    for (const RowSet::Run& r : out)
        renumber[std::size_t(r.part)] = 0;
    std::vector<std::shared_ptr<const Snapshot>> kept;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (renumber[p] < 0 && p != 0)
            continue;
        renumber[p] = int(kept.size());
        kept.push_back(parts[p]);
    }
    for (RowSet::Run& r : out)
        r.part = renumber[std::size_t(r.part)];
    merged = RowSet(std::move(kept), std::move(out), total);
    return true;
}

RowSet reloadView(Driver& driver, const QByteArray& view, std::span<const ColumnSpec> columns, const RowSet& base)
{
    // The rows laid over the first part count as changed: over many reloads
    // they add up to a whole read, which starts afresh with one part.
    const bool buildable = base.revision() >= 0 && !base.parts().empty() && base.runs().size() < maxRuns
        && base.columnCount() == int(columns.size());
    const int limit = base.rowCount() / 10 - base.overlaidRows();
    ViewChanges changes = driver.readViewSince(view, columns, buildable && limit >= 0 ? base.revision() : -1,
                                               buildable ? limit : -1, base.identity());
    RowSet rows;
    if (!changes.whole && !mergeChanges(base, changes, columns, rows))
        changes = driver.readViewSince(view, columns, -1, -1, {});
    if (changes.whole)
        rows = RowSet(std::move(changes.rows));
    rows.setRevision(changes.revision);
    rows.setIdentity(std::move(changes.identity));
    return rows;
}

} // namespace db
