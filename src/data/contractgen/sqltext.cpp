/*
 * Builds the pieces of SQL text that the statement writers put together from the table
 * descriptions in `schema` and the lists in `moduledefs`. The loops over tables and lists hand
 * each description to a writer and join what it returns. A list's column names come from
 * `moduledefs` and their aliases from `schema`, so the two must agree; a list or column that
 * cannot be matched throws std::logic_error. Nothing is kept between calls.
 */
#include "sqltext.h"

#include "moduledefs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

std::string quoted(const std::string& name) { return '"' + name + '"'; }

int width(const std::string& text)
{
    int n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: two Cyrillic letters
    // take four bytes and give 2.
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string join(const Lines& items, const std::string& separator)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : separator) + item;
    return out;
}

std::string spaces(int count) { return std::string(std::size_t(count), ' '); }

std::string fill(const std::string& first, const Lines& items, const std::string& indent,
                 const std::string& last, int limit)
{
    // The first item goes in without a width check, so `items` must hold at least one.
    std::string out, line = first + items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        // Room is kept for what ends the line: `last` after the final item, otherwise a comma.
        // With a limit of 20, a line of 10 and an item of 7 still fit: 10 + 2 + 7 + 1 = 20.
        const int closing = i + 1 == items.size() ? width(last) : 1;
        if (width(line) + 2 + width(items[i]) + closing <= limit) {
            line += ", " + items[i];
        } else {
            out += line + ",\n";
            line = indent + items[i];
        }
    }
    return out + line + last;
}

std::string eachTable(const std::function<std::string(const TableDef&)>& write)
{
    Lines parts;
    for (const TableDef& t : schema::tables)
        parts.push_back(write(t));
    return join(parts, "\n\n") + '\n';
}

namespace {

const char* aliasOf(const TableDef& table, const char* column)
{
    const auto has = [column](const TableDef& t) {
        for (const ColumnDef& c : t.columns)
            if (std::strcmp(c.name, column) == 0)
                return true;
        return false;
    };
    // The table's own column wins over one of the same name in a joined table; the joined tables
    // are then tried in their order.
    if (has(table))
        return table.alias;
    for (const char* joined : table.joins)
        if (has(schema::table(joined)))
            return schema::table(joined).alias;
    throw std::logic_error(std::string(table.view) + ": no table of it has the column " + column);
}

} // namespace

std::string eachList(const std::function<std::string(const TableDef&)>& write)
{
    Lines parts;
    for (const moduledefs::TableDef& list : moduledefs::tables) {
        const auto under = std::find_if(schema::tables.begin(), schema::tables.end(), [&](const TableDef& t) {
            // A table without a list has a null view, which strcmp must not get.
            return t.view && std::strcmp(t.view, list.view) == 0;
        });
        if (under == schema::tables.end())
            throw std::logic_error(std::string("no base table under the list ") + list.view);
        parts.push_back(write(*under));
    }
    // The writers end their text with a newline, so one more makes the blank line.
    return join(parts, "\n");
}

std::vector<const char*> listFields(const TableDef& table)
{
    for (const moduledefs::TableDef& list : moduledefs::tables) {
        if (std::strcmp(list.view, table.view) != 0)
            continue;
        std::vector<const char*> names;
        for (const db::FieldDef& f : list.fields)
            names.push_back(f.fieldName);
        return names;
    }
    throw std::logic_error(std::string("the data module reads no list ") + table.view);
}

Lines listColumns(const TableDef& table)
{
    Lines columns;
    for (const char* field : listFields(table))
        columns.push_back(std::string(aliasOf(table, field)) + '.' + quoted(field));
    return columns;
}

std::string qualified(const TableDef& t, const char* column) { return std::string(t.alias) + '.' + quoted(column); }

std::string from(const TableDef& t) { return quoted(t.name) + ' ' + t.alias; }

const ColumnDef& joinColumn(const TableDef& table, const char* joined)
{
    for (const ColumnDef& c : table.columns)
        if (c.references && std::strcmp(c.references, joined) == 0)
            return c;
    throw std::logic_error(std::string(table.name) + " refers to no " + joined);
}

std::string joinCondition(const TableDef& t, const char* joined)
{
    const TableDef& j = schema::table(joined);
    return qualified(j, key(j).name) + " = " + qualified(t, joinColumn(t, joined).name);
}

} // namespace contractgen
