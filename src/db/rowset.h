#pragma once

#include "snapshot.h"

#include <memory>
#include <string>
#include <vector>

namespace db {

// What a read had not seen of the changes after its revision: every one
// above `above`, and those of the transactions `running` then, at or below
// it, which may have committed since. `above` below 0: every change after
// the revision (the embedded registry has one writer at a time).
struct Unseen {
    std::int64_t above = -1;
    std::vector<std::int64_t> running;
    bool operator==(const Unseen&) const = default;
};

// The rows a dataset holds: one snapshot as read, or an earlier one with the
// rows changed since laid over it, so that bringing a large list up to date
// costs what changed, not what it holds. It reads like a Snapshot; copies
// share the snapshots. It also knows the database revision it shows.
class RowSet {
public:
    // Rows [start, next run's start) are rows first, first + 1, … of part.
    struct Run {
        int start;
        int part;
        int first;
    };

    RowSet() = default;
    RowSet(Snapshot rows);   // NOLINT: a read snapshot is a row set of one part
    // `readParts`: how many of the first parts came from one whole read (a
    // ranged read gives one per range); the rest are changes laid over them.
    RowSet(std::vector<std::shared_ptr<const Snapshot>> parts, std::vector<Run> runs, int rowCount,
           int readParts = 1);
    // The parts of one whole read, laid end to end in their order.
    explicit RowSet(std::vector<Snapshot> ranges);

    int rowCount() const { return count; }
    int columnCount() const { return snapshotParts.empty() ? 0 : snapshotParts.front()->columnCount(); }
    CellKind kind(int column) const { return snapshotParts.front()->kind(column); }

    bool isNull(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    std::string_view text(int row, int column) const;
    QString string(int row, int column) const;

    // The snapshot and its row that hold a row.
    std::pair<const Snapshot*, int> locate(int row) const;

    const std::vector<std::shared_ptr<const Snapshot>>& parts() const { return snapshotParts; }
    const std::vector<Run>& runs() const { return rowRuns; }
    // Rows held by the parts laid over the read ones, shown or not.
    int overlaidRows() const;
    int readParts() const { return readPartCount; }

    // The database revision these rows show; -1 when unknown.
    std::int64_t revision() const { return shownRevision; }
    void setRevision(std::int64_t value) { shownRevision = value; }
    // Which database's history the revision is of (ViewChanges::identity).
    const std::string& identity() const { return historyIdentity; }
    void setIdentity(std::string value) { historyIdentity = std::move(value); }
    // What the read that gave the revision had not seen.
    const Unseen& unseen() const { return unseenChanges; }
    void setUnseen(Unseen value) { unseenChanges = std::move(value); }

    std::size_t bytes() const;   // memory held, for benchmarks

private:
    std::vector<std::shared_ptr<const Snapshot>> snapshotParts;
    std::vector<Run> rowRuns;
    int count = 0;
    int readPartCount = 1;
    std::int64_t shownRevision = -1;
    std::string historyIdentity;
    Unseen unseenChanges;
};

} // namespace db
