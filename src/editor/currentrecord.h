#pragma once

#include <QString>
#include <span>
#include <utility>
#include <vector>

namespace db {
class Dataset;
}

// Which record of a dataset is current, told by its key: the first field, as
// the dataset's own refresh keeps it. A reopen makes the first row current;
// the windows' reloads put the record the clerk worked on back in its place.

// The key of the current record as text; empty when there is none.
QString currentKey(const db::Dataset& rows);
// Makes the record of that key current; false (nothing moves) when no
// record has it.
bool makeCurrent(db::Dataset& rows, const QString& key);
// The key of the record shown after the current one, or of the one before
// when it is the last: in `order` (the records as a grid shows them; empty
// while that is the dataset's own). Empty when there is no other record.
QString keyOfNeighbour(const db::Dataset& rows, std::span<const int> order);

// The current records of datasets about to be read anew, made current again
// once they are read.
class KeptRecords {
public:
    explicit KeptRecords(std::span<db::Dataset* const> datasets);
    // Each dataset's kept record current again, and for `dataset` the record
    // of `chosen` in its place while there is one of that key.
    void restore(const db::Dataset* dataset = nullptr, const QString& chosen = {}) const;

private:
    std::vector<std::pair<db::Dataset*, QString>> kept;
};

// The current record as its grid shows the fields that name it, joined by
// ", ": "15.05.2013, Тверь-Гарант, А123ВС77".
QString recordName(db::Dataset& rows, std::span<const char* const> fields);
