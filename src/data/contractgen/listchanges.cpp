// PostgreSQL: how a list is brought up to date. The roles have no right on a
// base table, so a list's changes are read through functions that run with
// their owner's rights; the list's row of avto_delta calls them.
#include "blocks.h"

#include <cstring>
#include <functional>
#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

namespace {

// The condition on a revision column that a change since the read meets.
using Since = std::function<std::string(const std::string& rev)>;

// A list's changed rows: those whose own row changed, then per joined
// table those whose joined row changed.
std::string changedRowsQuery(const TableDef& t, const Since& since)
{
    const std::string select = "SELECT " + join(listColumns(t)) + "\n";
    const auto joinLine = [&](const char* joined) {
        return "   JOIN " + from(schema::table(joined)) + " ON " + joinCondition(t, joined) + '\n';
    };
    std::string arms = select + "  FROM " + from(t) + '\n';
    for (const char* joined : t.joins)
        arms += joinLine(joined);
    arms += " WHERE " + since(t.alias + std::string(".rev"));
    for (const char* joined : t.joins) {
        const TableDef& j = schema::table(joined);
        arms += "\nUNION\n" + select + "  FROM " + from(j) + '\n';
        arms += "   JOIN " + from(t) + " ON " + joinCondition(t, joined) + '\n';
        for (const char* other : t.joins)
            if (other != joined)
                arms += joinLine(other);
        arms += " WHERE " + since(j.alias + std::string(".rev"));
    }
    return arms;
}

// The keys that leave a list: deleted ones, rows that no longer join, rows
// whose joined row was deleted. avto_deleted keeps every key as text.
std::string goneKeysQuery(const TableDef& t, const Since& since)
{
    const std::string k = qualified(t, key(t).name);
    const std::string listKey = schema::integerKey(t) ? k + "::text" : k;
    std::string gone = "SELECT key FROM avto_deleted WHERE " + since("rev") + " AND tbl = '" + t.name + "'";
    if (!t.joins.empty()) {
        Lines joined, conditions;
        for (const char* j : t.joins) {
            joined.push_back(from(schema::table(j)));
            conditions.push_back(joinCondition(t, j));
        }
        gone += "\nUNION ALL\nSELECT " + listKey + " FROM " + from(t) + '\n'
              + " WHERE " + since(t.alias + std::string(".rev")) + '\n'
              + "   AND NOT EXISTS (SELECT 1 FROM " + join(joined) + '\n'
              + spaces(20) + "WHERE " + join(conditions, " AND ") + ')';
    }
    for (const char* j : t.joins) {
        const ColumnDef& via = joinColumn(t, j);
        const std::string deletedKey = schema::integerKey(schema::table(j)) ? "g.key::integer" : "g.key";
        gone += "\nUNION ALL\nSELECT " + listKey + " FROM avto_deleted g\n"
              + "   JOIN " + from(t) + " ON " + qualified(t, via.name) + " = " + deletedKey + '\n'
              + " WHERE " + since("g.rev") + " AND g.tbl = '" + j + "'";
    }
    return gone;
}

// PL/pgSQL rather than SQL: a SQL function that runs with its owner's rights
// is never inlined, and plans its statement anew at every call without the
// values it is given, so the revision's index would go unused; PL/pgSQL
// keeps its plans and plans them for the values. It reads in the caller's
// snapshot.
const char* const definer = "LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path FROM CURRENT AS $$\n";
const char* const definerBody = "#variable_conflict use_column\nBEGIN\n  RETURN QUERY\n";
const char* const definerEnd = ";\nEND $$;\n";

// A list's column as a function returns it: of the table or a joined one.
std::string listColumn(const TableDef& t, const char* field)
{
    std::vector<const TableDef*> from{&t};
    for (const char* joined : t.joins)
        from.push_back(&schema::table(joined));
    for (const TableDef* table : from)
        for (const ColumnDef& c : table->columns)
            if (std::strcmp(c.name, field) == 0) {
                const schema::Type type = schema::typeOf(c);
                return quoted(field) + (type == schema::Type::Integer ? " integer"
                                        : type == schema::Type::Date  ? " date"
                                                                      : " text");
            }
    throw std::logic_error(std::string(t.view) + ": no table of it has the column " + field);
}

// A list's changes since a read that saw some writers' transactions
// running: rows changed above revision $1 (nothing above it was seen) or by
// one of the transactions of $2 (they were running, and may have committed
// since), at most $3 of them. They return their own columns, not the view's
// type, so that the view may go or be made anew on its own. The reload's row
// of avto_delta calls them with the revision, the running ones and the limit
// bound as $1, $3 and $2.
std::string unseenListChange(const TableDef& t)
{
    const std::string view = t.view, changed = quoted("avto_changed_" + view), gone = quoted("avto_gone_" + view);
    const std::string head = "(above bigint, running bigint[], lim bigint) RETURNS ";
    const Since unseen = [](const std::string& rev) { return '(' + rev + " > $1 OR " + rev + " = ANY ($2))"; };
    Lines columns;
    for (const char* field : listFields(t))
        columns.push_back(listColumn(t, field));
    return fill("CREATE FUNCTION " + changed + head + "TABLE (", columns, spaces(2), ")", lineWidth) + '\n'
         + definer + definerBody + changedRowsQuery(t, unseen) + "\n LIMIT $3" + definerEnd
         + "CREATE FUNCTION " + gone + head + "SETOF text\n" + definer + definerBody
         + goneKeysQuery(t, unseen) + "\n LIMIT $3" + definerEnd
         + "UPDATE avto_delta SET body = 'SELECT * FROM " + changed + "($1, $3::bigint[], $2)',\n"
         + "                      gone = 'SELECT key FROM " + gone + "($1, $3::bigint[], $2) AS key'\n"
         + " WHERE \"view\" = '" + view + "';\n"
         + "GRANT EXECUTE ON FUNCTION " + changed + "(bigint, bigint[], bigint), " + gone
         + "(bigint, bigint[], bigint) TO avto_reader;\n";
}

} // namespace

std::string unseenListChanges(Backend b)
{
    if (b == Backend::SQLite)
        throw std::runtime_error("the embedded registry's lists read their changes directly");
    return eachList(unseenListChange);
}

} // namespace contractgen
