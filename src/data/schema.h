#pragma once

#include <span>

// The base tables of the registry, as the contract builds them on both
// backends. The contract generator (contractgen/) writes every per-table
// piece of SQL from this list; the columns of each list and the procedures'
// parameters come from the data module's own tables (moduledefs).
namespace schema {

enum class Type { Text, Integer, Date };

struct ColumnDef {
    const char* name;
    Type type = Type::Text;
    int size = 0;                      // characters of a text column; 0: not limited
    const char* references = nullptr;  // the table whose key this column holds
};

struct TableDef {
    const char* name;
    const char* alias;                 // the table's letter in every query over it
    // The key first: an integer key is made by the database's counter, a
    // text key is a random UUID; the columns that the procedures write follow.
    std::span<const ColumnDef> columns;
    const char* view = nullptr;        // the list over the table, if any
    // The tables the list joins for the names beside the keys, in the
    // list's order; each through the column of this table holding its key.
    std::span<const char* const> joins = {};
    const char* sortedBy = nullptr;    // the list's order before its key
};

// In the order of creation: a table after the tables it refers to.
extern const std::span<const TableDef> tables;

const TableDef& table(const char* name);
inline const ColumnDef& key(const TableDef& t) { return t.columns.front(); }
inline bool integerKey(const TableDef& t) { return key(t).type == Type::Integer; }
// The column's type, a reference taking the type of the key it holds.
Type typeOf(const ColumnDef& column);

} // namespace schema
