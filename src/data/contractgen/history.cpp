// The history of every table: a row of avto_history for each record added,
// changed or deleted, whoever wrote it, kept by triggers.
#include "blocks.h"

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

namespace {

// SQLite: a trigger per kind of change, its columns written out; the
// writer is left to the program, which names itself in its own rows.

std::string sqliteEntry(const TableDef& t, const char* what, const std::string& row)
{
    return "  INSERT INTO avto_history (at, tbl, key, what, changes)\n"
           "  SELECT strftime('%Y-%m-%d %H:%M:%f', 'now'), '"
         + std::string(t.name) + "', " + row + '.' + quoted(key(t).name) + ", '" + what + "',\n";
}

// Added or deleted: every column, the other side null.
std::string sqliteWhole(const TableDef& t, const char* suffix, const char* event, const char* what, bool added)
{
    const std::string row = added ? "NEW" : "OLD";
    Lines pairs;
    for (const ColumnDef& c : t.columns) {
        const std::string value = row + '.' + quoted(c.name);
        pairs.push_back("'" + std::string(c.name) + "', json_array(" + (added ? "NULL, " + value : value + ", NULL") + ')');
    }
    return "CREATE TRIGGER " + quoted(std::string(t.name) + suffix) + " AFTER " + event + " ON " + quoted(t.name)
         + "\nBEGIN\n" + sqliteEntry(t, what, row)
         + fill("         json_object(", pairs, spaces(21), ");", lineWidth) + "\nEND;";
}

// Changed: the columns that changed, and nothing at all when none did (the
// revision's own stamp, a save of the same values). A merge patch leaves out
// the members it is given as null: those of the columns that kept their value.
std::string sqliteChanged(const TableDef& t)
{
    Lines differs, pairs;
    for (const ColumnDef& c : t.columns) {
        const std::string column = quoted(c.name), differ = "OLD." + column + " IS NOT NEW." + column;
        differs.push_back(differ);
        pairs.push_back("'" + std::string(c.name) + "', CASE WHEN " + differ + " THEN json_array(OLD." + column
                        + ", NEW." + column + ") END");
    }
    return "CREATE TRIGGER " + quoted(std::string(t.name) + "_history_upd") + " AFTER UPDATE ON " + quoted(t.name)
         + "\n  WHEN " + join(differs, "\n    OR ") + "\nBEGIN\n" + sqliteEntry(t, "U", "NEW")
         + "         json_patch('{}', json_object(\n           " + join(pairs, ",\n" + spaces(11)) + "));\nEND;";
}

std::string sqliteHistory(const TableDef& t)
{
    return sqliteWhole(t, "_history_ins", "INSERT", "I", true) + '\n' + sqliteChanged(t) + '\n'
         + sqliteWhole(t, "_history_del", "DELETE", "D", false);
}

// PostgreSQL: the one trigger function, told the key column.
std::string pgHistory(const TableDef& t)
{
    return "CREATE TRIGGER " + quoted(std::string(t.name) + "_history") + " AFTER INSERT OR UPDATE OR DELETE ON "
         + quoted(t.name) + "\n  FOR EACH ROW EXECUTE FUNCTION avto_log_history('" + key(t).name + "');";
}

} // namespace

std::string historyTriggers(Backend b) { return eachTable(b == Backend::SQLite ? sqliteHistory : pgHistory); }

} // namespace contractgen
