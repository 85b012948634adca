// The history of every table (a row of avto_history for each record added,
// changed or deleted, whoever wrote it, kept by triggers) where a statement
// passes the row triggers by: INSERT OR REPLACE on SQLite, TRUNCATE on
// PostgreSQL.
#include "blocks.h"

#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

namespace {

// SQLite: an entry of the history, its columns written out; the writer is
// left to the program, which names itself in its own rows.
std::string sqliteEntry(const TableDef& t, const char* what, const std::string& row)
{
    return "  INSERT INTO avto_history (at, tbl, key, what, changes)\n"
           "  SELECT strftime('%Y-%m-%d %H:%M:%f', 'now'), '"
         + std::string(t.name) + "', " + row + '.' + quoted(key(t).name) + ", '" + what + "',\n";
}

// SQLite: a row that INSERT OR REPLACE puts in the place of another of its
// key replaces it without a delete trigger (unless the connection turned
// recursive triggers on, which other tools do not). Just before the insert
// the row it would replace is kept aside; the insert's entry is then a change
// from it, the columns that differ, or an addition when there was none. An
// insert that fails or is ignored leaves what it kept aside to the next
// insert into the table, which clears it first.
std::string sqliteReplaced(const TableDef& t)
{
    const std::string table = quoted(t.name), name = t.name, k = quoted(key(t).name);
    const std::string mine = "tbl = '" + name + "'", sameKey = mine + " AND key = NEW." + k;
    Lines kept, differs, pairs, added;
    for (const ColumnDef& c : t.columns) {
        const std::string column = quoted(c.name), old = "json_extract(r.old, '$." + std::string(c.name) + "')";
        kept.push_back("'" + std::string(c.name) + "', " + column);
        differs.push_back(old + " IS NOT NEW." + column);
        pairs.push_back("'" + std::string(c.name) + "', CASE WHEN " + old + " IS NOT NEW." + column + " THEN json_array("
                        + old + ", NEW." + column + ") END");
        added.push_back("'" + std::string(c.name) + "', json_array(NULL, NEW." + column + ')');
    }
    return "CREATE TRIGGER " + quoted(name + "_history_replaced") + " BEFORE INSERT ON " + table + "\nBEGIN\n"
         + "  DELETE FROM avto_replaced WHERE " + mine + ";\n"
         + "  INSERT INTO avto_replaced (tbl, key, old)\n"
         + "  SELECT '" + name + "', " + k + ",\n" + fill("         json_object(", kept, spaces(21), ")", lineWidth)
         + "\n    FROM " + table + " WHERE " + k + " = NEW." + k + ";\nEND;\n"
         + "DROP TRIGGER " + quoted(name + "_history_ins") + ";\n"
         + "CREATE TRIGGER " + quoted(name + "_history_ins") + " AFTER INSERT ON " + table + "\nBEGIN\n"
         + sqliteEntry(t, "I", "NEW") + fill("         json_object(", added, spaces(21), ")", lineWidth)
         + "\n   WHERE NOT EXISTS (SELECT 1 FROM avto_replaced WHERE " + sameKey + ");\n"
         + sqliteEntry(t, "U", "NEW") + "         json_patch('{}', json_object(\n           "
         + join(pairs, ",\n" + spaces(11)) + "))\n    FROM avto_replaced r\n   WHERE r." + sameKey
         + "\n     AND (" + join(differs, "\n          OR ") + ");\n"
         + "  DELETE FROM avto_replaced WHERE " + sameKey + ";\nEND;";
}

// PostgreSQL: TRUNCATE passes the row triggers by; the statement trigger
// before it writes each row's entry, as its deletion.
std::string pgTruncated(const TableDef& t)
{
    return "CREATE TRIGGER " + quoted(std::string(t.name) + "_history_truncate") + " BEFORE TRUNCATE ON "
         + quoted(t.name) + "\n  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_history_truncate('" + key(t).name
         + "');";
}

} // namespace

std::string truncateHistory(Backend b)
{
    if (b == Backend::SQLite)
        throw std::runtime_error("the embedded registry has no TRUNCATE");
    return eachTable(pgTruncated);
}

std::string replaceHistory(Backend b)
{
    if (b == Backend::PostgreSQL)
        throw std::runtime_error("the shared registry's INSERT replaces no row");
    return eachTable(sqliteReplaced);
}

} // namespace contractgen
