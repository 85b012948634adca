/*
 * Reads a cell by turning its row number into a snapshot and a row within it, then asking that
 * snapshot. The runs, sorted by start and covering the rows from 0 on, carry that translation,
 * while the snapshots themselves stay constant and can be shared. The cell readers all go through
 * locate(), which expects a row from 0 to rowCount() - 1.
 */
#include "rowset.h"

#include <algorithm>

namespace db {

RowSet::RowSet(Snapshot rows) : count(rows.rowCount())
{
    snapshotParts.push_back(std::make_shared<const Snapshot>(std::move(rows)));
    if (count > 0)
        rowRuns.push_back({0, 0, 0});
}

RowSet::RowSet(std::vector<std::shared_ptr<const Snapshot>> parts, std::vector<Run> runs, int rowCount,
               int readParts)
    : snapshotParts(std::move(parts)), rowRuns(std::move(runs)), count(rowCount), readPartCount(readParts)
{
}

RowSet::RowSet(std::vector<Snapshot> ranges)
{
    // Empty ranges hold no part, which a later merge would let go; the first
    // stays for the columns' kinds when all are.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        Snapshot& range = ranges[i];
        if (range.rowCount() == 0 && (i + 1 < ranges.size() || !snapshotParts.empty()))
            continue;
        if (range.rowCount() > 0)
            rowRuns.push_back({count, int(snapshotParts.size()), 0});
        count += range.rowCount();
        snapshotParts.push_back(std::make_shared<const Snapshot>(std::move(range)));
    }
    if (snapshotParts.empty())
        snapshotParts.push_back(std::make_shared<const Snapshot>());
    readPartCount = int(snapshotParts.size());
}

std::pair<const Snapshot*, int> RowSet::locate(int row) const
{
    if (rowRuns.size() == 1)
        return {snapshotParts[std::size_t(rowRuns.front().part)].get(), rowRuns.front().first + row};
    // The first run that starts past the row comes right after the one holding it. With runs
    // starting at 0, 100 and 250, row 120 finds the third, so the second is used; if its first is
    // 5, the row in its part is 5 + 20 = 25. Some run must start at or before the row, or the step
    // back would leave the list.
    auto it = std::upper_bound(rowRuns.begin(), rowRuns.end(), row,
                               [](int r, const Run& run) { return r < run.start; });
    const Run& run = *(it - 1);
    return {snapshotParts[std::size_t(run.part)].get(), run.first + (row - run.start)};
}

bool RowSet::isNull(int row, int column) const
{
    const auto [part, r] = locate(row);
    return part->isNull(r, column);
}

std::int64_t RowSet::integer(int row, int column) const
{
    const auto [part, r] = locate(row);
    return part->integer(r, column);
}

std::string_view RowSet::text(int row, int column) const
{
    const auto [part, r] = locate(row);
    return part->text(r, column);
}

QString RowSet::string(int row, int column) const
{
    const auto [part, r] = locate(row);
    return part->string(r, column);
}

int RowSet::overlaidRows() const
{
    int rows = 0;
    for (std::size_t i = std::size_t(readPartCount); i < snapshotParts.size(); ++i)
        rows += snapshotParts[i]->rowCount();
    return rows;
}

std::size_t RowSet::bytes() const
{
    // Row sets that share a snapshot each count it in full.
    std::size_t total = sizeof(*this) + rowRuns.capacity() * sizeof(Run);
    for (const auto& p : snapshotParts)
        total += p->bytes();
    return total;
}

} // namespace db
