// The lists: each table's rows with the names of the rows they refer to, in
// the list's order with the key last. PostgreSQL orders texts byte-wise, as
// SQLite does.
#include "blocks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;
using schema::Type;

namespace {

// The table's own column of that name; null when it comes from a joined table.
const ColumnDef* ownColumn(const TableDef& t, const char* name)
{
    for (const ColumnDef& c : t.columns)
        if (std::strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

std::string orderBy(Backend b, const TableDef& t, bool qualify)
{
    Lines order;
    for (const char* name : {t.sortedBy, key(t).name}) {
        const ColumnDef* column = ownColumn(t, name);
        if (!column)
            throw std::logic_error(std::string(t.view) + " is sorted by " + name + ", not a column of " + t.name);
        std::string item = qualify ? qualified(t, name) : quoted(name);
        if (b == Backend::PostgreSQL && schema::typeOf(*column) == Type::Text)
            item += " COLLATE \"C\"";
        order.push_back(item);
    }
    return "ORDER BY " + join(order);
}

// A list of one table, its columns unqualified.
std::string plainView(Backend b, const TableDef& t)
{
    Lines columns;
    for (const char* field : listFields(t))
        columns.push_back(quoted(field));
    const std::string select = "SELECT " + join(columns), table = "FROM " + quoted(t.name), order = orderBy(b, t, false);
    if (width(select + ' ' + table + ' ' + order) <= lineWidth)
        return select + ' ' + table + ' ' + order + ";\n";
    return select + "\n  " + table + "\n " + order + ";\n";
}

// A list over joined tables; too long a column list goes on from the first
// reference on.
std::string joinedView(Backend b, const TableDef& t)
{
    const Lines columns = listColumns(t);
    std::string select = "SELECT " + join(columns);
    if (width(select) > lineWidth) {
        const std::vector<const char*> fields = listFields(t);
        std::size_t split = 0;
        while (split < fields.size() && !(ownColumn(t, fields[split]) && ownColumn(t, fields[split])->references))
            ++split;
        select = "SELECT " + join(Lines(columns.begin(), columns.begin() + long(split))) + ",\n" + spaces(7)
               + join(Lines(columns.begin() + long(split), columns.end()));
    }
    int longest = 0;
    for (const char* joined : t.joins)
        longest = std::max(longest, width(from(schema::table(joined))));
    std::string out = select + "\n  FROM " + from(t) + '\n';
    for (const char* joined : t.joins) {
        const std::string table = from(schema::table(joined));
        out += "  JOIN " + table + spaces(longest + 1 - width(table)) + "ON " + joinCondition(t, joined) + '\n';
    }
    return out + ' ' + orderBy(b, t, true) + ";\n";
}

std::string view(Backend b, const TableDef& t)
{
    return "CREATE VIEW " + quoted(t.view) + " AS\n" + (t.joins.empty() ? plainView(b, t) : joinedView(b, t));
}

} // namespace

std::string views(Backend b)
{
    return eachList([b](const TableDef& t) { return view(b, t); });
}

} // namespace contractgen
