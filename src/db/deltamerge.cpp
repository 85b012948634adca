#include "deltareload.h"

#include "dateformat.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace db {

namespace {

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

// The sort key's columns by their places among `columns`; none when the key
// names a column that is not there.
std::optional<std::vector<SortColumn>> sortColumnsOf(const ViewChanges& changes, std::span<const ColumnSpec> columns)
{
    std::vector<SortColumn> sortColumns;
    for (const QByteArray& name : changes.sortKey) {
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnSpec& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns.end())
            return std::nullopt;
        sortColumns.push_back({int(it - columns.begin()), changes.datesByValue && it->fieldClass == FieldClass::DateTime});
    }
    return sortColumns;
}

// The changed rows' numbers in the view's order.
std::vector<int> viewOrder(const Snapshot& patch, const std::vector<SortColumn>& sortColumns)
{
    std::vector<int> order(static_cast<std::size_t>(patch.rowCount()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return compareRows(patch, a, patch, b, sortColumns) < 0; });
    return order;
}

// Where the changed rows go among the base rows, and which base rows leave.
struct Placement {
    std::vector<int> at;        // by changed row: the base row it goes before
    std::vector<int> removed;   // base rows, ascending, each once
};

// Each changed row's place by a binary search on the sort key. A row whose
// sort key stayed is found there and replaced; the others (and the deleted
// keys) are looked for by a pass over the keys.
Placement placeChanges(const RowSet& base, const Snapshot& patch, const std::vector<int>& order,
                       const std::vector<SortColumn>& sortColumns, std::vector<std::string> deletedKeys)
{
    const int n = base.rowCount();
    const int keyColumn = sortColumns.back().column;
    Placement placement;
    placement.at.resize(static_cast<std::size_t>(patch.rowCount()));
    std::vector<std::string> unplaced = std::move(deletedKeys);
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
        placement.at[std::size_t(j)] = lo;
        bool same = false;
        if (lo < n) {
            const auto [part, row] = base.locate(lo);
            same = compareRows(*part, row, patch, j, sortColumns) == 0;
        }
        if (same)
            placement.removed.push_back(lo);
        else
            unplaced.push_back(keyText(patch, j, keyColumn));
    }
    if (!unplaced.empty()) {
        const bool integerKey = patch.kind(keyColumn) == CellKind::Integer;
        const KeySet gone(std::move(unplaced), integerKey);
        const std::vector<RowSet::Run>& runs = base.runs();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const int end = r + 1 < runs.size() ? runs[r + 1].start : n;
            const Snapshot& part = *base.parts()[std::size_t(runs[r].part)];
            for (int i = runs[r].start; i < end; ++i)
                if (gone.contains(part, runs[r].first + (i - runs[r].start), keyColumn))
                    placement.removed.push_back(i);
        }
    }
    std::sort(placement.removed.begin(), placement.removed.end());
    placement.removed.erase(std::unique(placement.removed.begin(), placement.removed.end()), placement.removed.end());
    return placement;
}

// Lays the merged rows out as runs of the parts: the base rows that stay, as
// they lie in the base's parts, with the changed rows put between them.
class RunLayout {
public:
    RunLayout(const RowSet& base, const std::vector<int>& removedRows)
        : runs(base.runs()), baseRows(base.rowCount()), removed(removedRows)
    {
    }

    // Changed row `row` of part `part`, after the base rows before `place`.
    void putChanged(int part, int row, int place)
    {
        place = std::max(cursor, place);
        putBase(cursor, place);
        put(part, row, 1);
        cursor = place;
    }
    // The base rows after the last changed row; the runs and their row count.
    std::pair<std::vector<RowSet::Run>, int> finish()
    {
        putBase(cursor, baseRows);
        return {std::move(out), total};
    }

private:
    void put(int part, int first, int count)
    {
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
    }
    // Base rows [from, to) as they lie in the parts.
    void putMapped(int from, int to)
    {
        while (run + 1 < runs.size() && runs[run + 1].start <= from)
            ++run;
        while (from < to) {
            const int end = run + 1 < runs.size() ? runs[run + 1].start : baseRows;
            const int count = std::min(to, end) - from;
            put(runs[run].part, runs[run].first + (from - runs[run].start), count);
            from += count;
            if (from >= end)
                ++run;
        }
    }
    // Base rows [from, to) but the removed ones.
    void putBase(int from, int to)
    {
        while (from < to) {
            while (nextRemoved < removed.size() && removed[nextRemoved] < from)
                ++nextRemoved;
            if (nextRemoved < removed.size() && removed[nextRemoved] == from) {
                ++from;
                continue;
            }
            const int stop = nextRemoved < removed.size() ? std::min(to, removed[nextRemoved]) : to;
            putMapped(from, stop);
            from = stop;
        }
    }

    const std::vector<RowSet::Run>& runs;
    const int baseRows;
    const std::vector<int>& removed;
    std::vector<RowSet::Run> out;
    int total = 0;
    int cursor = 0;
    std::size_t run = 0;
    std::size_t nextRemoved = 0;
};

// The parts some run points to, the first always, with the runs renumbered;
// `readParts` becomes how many of the first ones of a whole read are kept.
std::vector<std::shared_ptr<const Snapshot>> keepUsedParts(const std::vector<std::shared_ptr<const Snapshot>>& parts,
                                                           std::vector<RowSet::Run>& runs, int& readParts)
{
    const std::size_t wasRead = std::size_t(readParts);
    readParts = 0;
    std::vector<int> renumber(parts.size(), -1);
    for (const RowSet::Run& r : runs)
        renumber[std::size_t(r.part)] = 0;
    std::vector<std::shared_ptr<const Snapshot>> kept;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (renumber[p] < 0 && p != 0)
            continue;
        renumber[p] = int(kept.size());
        kept.push_back(parts[p]);
        if (p < wasRead)
            ++readParts;
    }
    for (RowSet::Run& r : runs)
        r.part = renumber[std::size_t(r.part)];
    return kept;
}

} // namespace

bool mergeChanges(const RowSet& base, ViewChanges& changes, std::span<const ColumnSpec> columns, RowSet& merged)
{
    const std::optional<std::vector<SortColumn>> sortColumns = sortColumnsOf(changes, columns);
    if (!sortColumns || sortColumns->empty() || base.parts().empty())
        return false;

    std::vector<std::shared_ptr<const Snapshot>> parts = base.parts();
    const int patchPart = int(parts.size());
    parts.push_back(std::make_shared<const Snapshot>(std::move(changes.rows)));
    const Snapshot& patch = *parts.back();

    const std::vector<int> order = viewOrder(patch, *sortColumns);
    const Placement placement = placeChanges(base, patch, order, *sortColumns, std::move(changes.deletedKeys));
    RunLayout layout(base, placement.removed);
    for (const int j : order)
        layout.putChanged(patchPart, j, placement.at[std::size_t(j)]);
    auto [runs, total] = layout.finish();

    // Parts no row points to any more are let go.
    int readParts = base.readParts();
    std::vector<std::shared_ptr<const Snapshot>> kept = keepUsedParts(parts, runs, readParts);
    merged = RowSet(std::move(kept), std::move(runs), total, readParts);
    return true;
}

} // namespace db
