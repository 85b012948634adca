#pragma once

#include "historyrows.h"
#include "schema.h"

#include <span>
#include <vector>

namespace db {
class Dataset;
class TableDataset;
} // namespace db

// What the history window shows of a record, found from the tables that
// describe the registry: the base table a list shows, the titles of its
// columns and the names of the keys it refers to. No widget here.
namespace recordhistory {

// The lists that hold the names lookups show: the data module's table datasets.
using Lists = std::span<db::TableDataset* const>;

// The columns of a table as its history shows them, in the table's order.
// Each is titled as `shown` (the grid's dataset) titles the field of that
// name, failing that as the table's own list does, failing that by its name;
// a reference takes the title of the field that holds the referenced
// record's name, as the grid shows the name in the key's place.
std::vector<HistoryColumn> columnsOf(const schema::TableDef& table, db::Dataset& shown, Lists lists);

// Fills each reference column's names (`columns` as columnsOf gave them
// for `table`) for the keys the entries hold, from
// the referenced table's list as it is in memory: one pass over each list
// needed, whatever the number of entries. A key whose row is gone gets none.
void nameKeys(std::vector<HistoryColumn>& columns, const schema::TableDef& table,
              const std::vector<db::HistoryEntry>& entries, Lists lists);

// The lines of a record's history as the window shows them, newest first:
// read in one query on the connection of `shown`, titled and named as
// above. Throws db::DbError.
std::vector<HistoryRow> lines(db::Dataset& shown, const schema::TableDef& table, const QString& key, Lists lists);

} // namespace recordhistory
