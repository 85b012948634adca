// The change tracking of every table (its rev column and triggers) and, per
// list, how it is brought up to date (its row of avto_delta).
#include "blocks.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

namespace {

// What differs between the backends in the delta queries, so that one builder serves both. The
// casts take an SQL expression and return it wrapped.
struct Dialect {
    const char* join;
    const char* since;   // the revision the reader saw
    std::string (*asText)(const std::string& integer);
    std::string (*asInteger)(const std::string& text);
};

// SQLite does not reorder the tables of a CROSS JOIN, so the table named first, the one filtered
// by revision, stays the outer loop and its rev index can be used.
const Dialect sqlite{"CROSS JOIN", "?1", [](const std::string& v) { return "CAST(" + v + " AS TEXT)"; },
                     [](const std::string& v) { return "CAST(" + v + " AS INTEGER)"; }};
const Dialect pg{"JOIN", "$1", [](const std::string& v) { return v + "::text"; },
                 [](const std::string& v) { return v + "::integer"; }};

const Dialect& dialect(Backend b) { return b == Backend::SQLite ? sqlite : pg; }

// SQLite: one revision per row changed, stamped by the triggers.

std::string sqliteTracking(const TableDef& t)
{
    const std::string table = quoted(t.name), name = t.name;
    // The counter is raised before the row is stamped, so the row gets the new revision. The stamp
    // is itself an UPDATE of the table and would fire the update trigger again.
    const std::string stamp = "  UPDATE avto_revision SET rev = rev + 1;\n  UPDATE " + table
                            + " SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;\n";
    // Rows already there get revision 0; SQLite needs a non-null default to add a NOT NULL column.
    return "ALTER TABLE " + table + " ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;\n"
         + "CREATE INDEX " + quoted(name + "_rev") + " ON " + table + " (rev);\n"
         + "CREATE TRIGGER " + quoted(name + "_rev_ins") + " AFTER INSERT ON " + table + "\nBEGIN\n" + stamp + "END;\n"
         + "CREATE TRIGGER " + quoted(name + "_rev_upd") + " AFTER UPDATE ON " + table
         + " WHEN NEW.rev = OLD.rev\nBEGIN\n" + stamp + "END;\n"
         + "CREATE TRIGGER " + quoted(name + "_rev_del") + " AFTER DELETE ON " + table + "\nBEGIN\n"
         + "  UPDATE avto_revision SET rev = rev + 1;\n"
         + "  INSERT INTO avto_deleted (tbl, key, rev) SELECT '" + name + "', OLD." + quoted(key(t).name)
         + ", rev FROM avto_revision;\n"
         + "END;";
}

// The stamping is marked so that the update trigger skips the trigger's own
// update; a changed key is logged as the old key deleted.
std::string sqliteRekeyed(const TableDef& t)
{
    const std::string table = quoted(t.name), name = t.name, k = quoted(key(t).name);
    // The flag is cleared after the row's update; cleared earlier, that update would pass the
    // trigger's WHEN and be counted as another change.
    const std::string stamp = "  UPDATE " + table + " SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;\n"
                            + "  UPDATE avto_revision SET stamping = 0;\n";
    // Replaces the insert and update triggers that sqliteTracking made, so it must run after it,
    // with a `stamping` column in avto_revision. The delete trigger stays as it was.
    return "DROP TRIGGER " + quoted(name + "_rev_ins") + ";\n"
         + "CREATE TRIGGER " + quoted(name + "_rev_ins") + " AFTER INSERT ON " + table + "\nBEGIN\n"
         + "  UPDATE avto_revision SET rev = rev + 1, stamping = 1;\n" + stamp + "END;\n"
         + "DROP TRIGGER " + quoted(name + "_rev_upd") + ";\n"
         + "CREATE TRIGGER " + quoted(name + "_rev_upd") + " AFTER UPDATE ON " + table
         + " WHEN (SELECT stamping FROM avto_revision) = 0\nBEGIN\n"
         + "  UPDATE avto_revision SET rev = rev + 1, stamping = 1;\n"
         + "  INSERT INTO avto_deleted (tbl, key, rev)\n"
         + "    SELECT '" + name + "', OLD." + k + ", rev FROM avto_revision WHERE OLD." + k + " IS NOT NEW." + k + ";\n"
         + stamp + "END;";
}

// PostgreSQL: one revision per statement, the rows stamped before they are written.

std::string pgTracking(const TableDef& t)
{
    const std::string table = quoted(t.name), name = t.name;
    // PostgreSQL runs the BEFORE statement trigger ahead of the row triggers, so the statement's
    // revision is settled before rows are stamped. A BEFORE row trigger can alter the row being
    // written, so no second UPDATE is needed. The key column's name is passed to the logging
    // function as its argument.
    return "ALTER TABLE " + table + " ADD COLUMN rev bigint NOT NULL DEFAULT 0;\n"
         + "CREATE INDEX " + quoted(name + "_rev") + " ON " + table + " (rev);\n"
         + "CREATE TRIGGER " + quoted(name + "_revision") + " BEFORE INSERT OR UPDATE OR DELETE ON " + table + "\n"
         + "  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();\n"
         + "CREATE TRIGGER " + quoted(name + "_stamp") + " BEFORE INSERT OR UPDATE ON " + table + "\n"
         + "  FOR EACH ROW EXECUTE FUNCTION avto_stamp();\n"
         + "CREATE TRIGGER " + quoted(name + "_deleted") + " AFTER DELETE ON " + table + "\n"
         + "  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('" + key(t).name + "');";
}

std::string pgRekeyed(const TableDef& t)
{
    const std::string table = quoted(t.name), name = t.name, k = key(t).name;
    // Adds to the triggers of pgTracking without replacing them. A rekeyed row goes through the
    // same logging function as a deleted one. TRUNCATE fires no row triggers, so it needs a
    // statement trigger of its own.
    return "CREATE TRIGGER " + quoted(name + "_rekeyed") + " AFTER UPDATE ON " + table + "\n"
         + "  FOR EACH ROW WHEN (OLD." + quoted(k) + " IS DISTINCT FROM NEW." + quoted(k)
         + ") EXECUTE FUNCTION avto_log_delete('" + k + "');\n"
         + "CREATE TRIGGER " + quoted(name + "_truncated") + " AFTER TRUNCATE ON " + table + "\n"
         + "  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();";
}

} // namespace

// A list's changed rows: those whose own row changed, then per joined
// table those whose joined row changed.
std::string changedRowsQuery(Backend b, const TableDef& t, const Since& changed)
{
    const Dialect& d = dialect(b);
    // An empty `changed` falls back to comparing with the reader's revision parameter, as in
    // "t.rev > ?1" or "t.rev > $1".
    const Since since = changed ? changed : [&d](const std::string& rev) { return rev + " > " + d.since; };
    // Every arm selects the same columns in the same order, as UNION requires. UNION also drops
    // repeats, so a row that changed together with its joined row comes once.
    const std::string select = "SELECT " + join(listColumns(t)) + "\n";
    const auto joinLine = [&](const char* joined) {
        return std::string("   ") + d.join + ' ' + from(schema::table(joined)) + " ON " + joinCondition(t, joined) + '\n';
    };
    std::string arms = select + "  FROM " + from(t) + '\n';
    for (const char* joined : t.joins)
        arms += joinLine(joined);
    arms += " WHERE " + since(t.alias + std::string(".rev"));
    // One arm per joined table, starting from that table's changed rows. For a list t joining a
    // and b the arms start from t, a and b; the one from a joins t next, because the condition for
    // b refers to t.
    for (const char* joined : t.joins) {
        const TableDef& j = schema::table(joined);
        arms += "\nUNION\n" + select + "  FROM " + from(j) + '\n';
        arms += std::string("   ") + d.join + ' ' + from(t) + " ON " + joinCondition(t, joined) + '\n';
        for (const char* other : t.joins)
            if (other != joined)
                arms += joinLine(other);
        arms += " WHERE " + since(j.alias + std::string(".rev"));
    }
    return arms;
}

// The keys that leave a list: deleted ones, rows that no longer join, rows
// whose joined row was deleted.
std::string goneKeysQuery(Backend b, const TableDef& t, const std::string& quote, const Since& changed)
{
    const Dialect& d = dialect(b);
    const Since since = changed ? changed : [&d](const std::string& rev) { return rev + " > " + d.since; };
    const std::string k = qualified(t, key(t).name);
    // The deletion log holds keys as text, so an integer key is cast to give the parts of the
    // UNION ALL one type.
    const std::string listKey = schema::integerKey(t) ? d.asText(k) : k;
    std::string gone = "SELECT key FROM avto_deleted WHERE " + since("rev") + " AND tbl = " + quote + t.name + quote;
    if (!t.joins.empty()) {
        Lines joined, conditions;
        for (const char* j : t.joins) {
            joined.push_back(from(schema::table(j)));
            conditions.push_back(joinCondition(t, j));
        }
        // The joined tables stand in one subquery with their conditions joined by AND, so a
        // changed row that lacks even one partner finds no match and its key is given. The twenty
        // spaces end WHERE under the end of SELECT.
        gone += "\nUNION ALL\nSELECT " + listKey + " FROM " + from(t) + '\n'
              + " WHERE " + since(t.alias + std::string(".rev")) + '\n'
              + "   AND NOT EXISTS (SELECT 1 FROM " + join(joined) + '\n'
              + spaces(20) + "WHERE " + join(conditions, " AND ") + ')';
    }
    for (const char* j : t.joins) {
        const ColumnDef& via = joinColumn(t, j);
        // Here the cast goes the other way: the logged text becomes an integer to be compared with
        // the referring column.
        const std::string deletedKey = schema::integerKey(schema::table(j)) ? d.asInteger("g.key") : "g.key";
        // Finds the list's rows that still refer to a deleted joined row, even if their own
        // revision did not change. UNION ALL keeps repeats, so a key may come more than once.
        gone += "\nUNION ALL\nSELECT " + listKey + " FROM avto_deleted g\n"
              + "   " + d.join + ' ' + from(t) + " ON " + qualified(t, via.name) + " = " + deletedKey + '\n'
              + " WHERE " + since("g.rev") + " AND g.tbl = " + quote + j + quote;
    }
    return gone;
}

namespace {

std::string deltaRow(Backend b, const TableDef& t)
{
    // The query is stored inside a quoted SQL literal, which works because changedRowsQuery writes
    // no single quotes. The key goes last in the sort key, so that rows equal in the sorted column
    // still have a fixed order.
    return std::string("INSERT INTO avto_delta (\"view\", keytable, sortkey, body) VALUES ('") + t.view + "', '"
         + t.name + "', '" + t.sortedBy + ',' + key(t).name + "',\n'" + changedRowsQuery(b, t) + "');\n";
}

std::string goneQuery(Backend b, const TableDef& t)
{
    // The quotes around table names are doubled because the query itself stands in a literal:
    // ''name'' is stored as 'name'. The list's row must already be in avto_delta, as an UPDATE
    // that matches none changes nothing.
    return "UPDATE avto_delta SET gone =\n'" + goneKeysQuery(b, t, "''") + "'\n WHERE \"view\" = '" + t.view + "';\n";
}

// PostgreSQL from version 4: a row's revision is its writer's transaction,
// so the statement triggers that bumped the shared counter go.
std::string pgRevisionTriggerDropped(const TableDef& t)
{
    // The name must match the one pgTracking gives. The row stamping and deletion triggers stay.
    return "DROP TRIGGER " + quoted(std::string(t.name) + "_revision") + " ON " + quoted(t.name) + ";";
}

// PostgreSQL from version 4: every writing statement tells the listeners.
std::string pgNotifyTrigger(const TableDef& t)
{
    // A statement trigger fires once however many rows were written, even for none, and is the
    // kind PostgreSQL allows for TRUNCATE.
    return "CREATE TRIGGER " + quoted(std::string(t.name) + "_notify") + " AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE ON "
         + quoted(t.name) + "\n  FOR EACH STATEMENT EXECUTE FUNCTION avto_notify_revision();";
}

} // namespace

std::string notifyTriggers(Backend b)
{
    if (b == Backend::SQLite)
        throw std::runtime_error("the embedded registry is watched by its data version");
    return eachTable(pgNotifyTrigger);
}

std::string revisionTriggersDropped(Backend b)
{
    if (b == Backend::SQLite)
        throw std::runtime_error("the embedded registry keeps its counter's triggers");
    return eachTable(pgRevisionTriggerDropped);
}
// The table writers end without a newline, which eachTable adds.
std::string tracking(Backend b) { return eachTable(b == Backend::SQLite ? sqliteTracking : pgTracking); }
std::string rekeyedTracking(Backend b) { return eachTable(b == Backend::SQLite ? sqliteRekeyed : pgRekeyed); }
// These rows have to be inserted before the statements of goneQueries run, since those fill in a
// column of them.
std::string deltaRows(Backend b) { return eachList([b](const TableDef& t) { return deltaRow(b, t); }); }
std::string goneQueries(Backend b) { return eachList([b](const TableDef& t) { return goneQuery(b, t); }); }

} // namespace contractgen
