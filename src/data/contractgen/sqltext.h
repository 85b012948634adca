#pragma once

#include "schema.h"

#include <functional>
#include <string>
#include <vector>

// Small pieces of SQL text shared by the writers of both backends.
namespace contractgen {

enum class Backend { SQLite, PostgreSQL };

using Lines = std::vector<std::string>;

// Statements are filled into lines up to this width.
constexpr int lineWidth = 104;

std::string quoted(const std::string& name);
// Width in characters: the texts hold Cyrillic in UTF-8.
int width(const std::string& text);
std::string join(const Lines& items, const std::string& separator = ", ");
std::string spaces(int count);

// `first` + the items separated by ", " and filled into lines of at most
// `limit` characters, each later line opening with `indent`; `last` closes.
std::string fill(const std::string& first, const Lines& items, const std::string& indent,
                 const std::string& last, int limit);

// `write` for every base table in the order of creation, a blank line between.
std::string eachTable(const std::function<std::string(const schema::TableDef&)>& write);

// `write` for every list, in the data module's order, a blank line between.
std::string eachList(const std::function<std::string(const schema::TableDef&)>& write);
// A list's columns as the data module reads them.
std::vector<const char*> listFields(const schema::TableDef& table);
// The same, each with the letter of the table it comes from.
Lines listColumns(const schema::TableDef& table);

// "t.column" in a query over the table.
std::string qualified(const schema::TableDef& table, const char* column);
// "\"Table\" t" after FROM or JOIN.
std::string from(const schema::TableDef& table);
// The column of `table` that holds the key of `joined`.
const schema::ColumnDef& joinColumn(const schema::TableDef& table, const char* joined);
// "j.key = t.column": the joined row of a list's row.
std::string joinCondition(const schema::TableDef& table, const char* joined);

} // namespace contractgen
