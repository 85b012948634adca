// The write procedures of every table: Del_ deletes the row of the key given,
// InsEdit_ inserts on the empty key ('' or 0) and changes the row otherwise.
#include "blocks.h"

#include <cctype>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;
using schema::Type;

namespace {

// A table of more columns than this has each clause of its statements on a
// line of its own.
constexpr std::size_t fewColumns = 3;

// Counts what written() returns: three columns still give the short form, four the long one.
bool manyColumns(const TableDef& t) { return written(t).size() > fewColumns; }
// The result is SQL text, pasted into the script as a literal, hence the quotes inside the string.
std::string emptyKey(const TableDef& t) { return schema::integerKey(t) ? "0" : "''"; }

// SQLite: a view of the parameters and an INSTEAD OF INSERT trigger on it.

std::string sqliteValue(const ColumnDef& c)
{
    // SQLite's date() cuts a time of day off, so '2024-05-01 13:30' is stored as '2024-05-01'; a
    // null stays null.
    const std::string value = "NEW." + quoted(parameter(c));
    return schema::typeOf(c) == Type::Date ? "date(" + value + ")" : value;
}

// The view never returns a row; it only gives the parameter a column name, and inserting a row
// into it is the call. The check must precede the DELETE, after which the row would be missing
// every time. A null key matches nothing and so ends in the same error.
std::string sqliteDel(const TableDef& t)
{
    const std::string proc = quoted(std::string("Del_") + t.name), keyParam = quoted(parameter(key(t)));
    const std::string match = quoted(key(t).name) + " = NEW." + keyParam;
    return "CREATE VIEW " + proc + " AS SELECT NULL AS " + keyParam + " WHERE 0;\n"
         + "CREATE TRIGGER " + quoted(std::string("Del_") + t.name + "_do") + " INSTEAD OF INSERT ON " + proc + "\n"
         + "BEGIN\n"
         + "  SELECT RAISE(ABORT, 'Запись не найдена')\n"
         + "   WHERE NOT EXISTS (SELECT 1 FROM " + quoted(t.name) + " WHERE " + match + ");\n"
         + "  DELETE FROM " + quoted(t.name) + " WHERE " + match + ";\n"
         + "END;\n";
}

// A trigger body has no IF, so both the INSERT and the UPDATE are always written and their WHERE
// clauses choose between them. With an integer key, 0 lets the INSERT select its one row and
// leaves the UPDATE without a match; 7 does the reverse.
std::string sqliteInsEdit(const TableDef& t)
{
    const std::string name = std::string("InsEdit_") + t.name, table = quoted(t.name);
    const std::string keyParam = "NEW." + quoted(parameter(key(t))), empty = emptyKey(t);
    const std::string match = quoted(key(t).name) + " = " + keyParam;
    const bool many = manyColumns(t);
    // The key's parameter comes first, then the written columns. One loop fills all the lists,
    // which keeps columns and values in step for the INSERT.
    Lines nulls{"NULL AS " + quoted(parameter(key(t)))}, columns, values, sets;
    for (const ColumnDef& c : written(t)) {
        nulls.push_back("NULL AS " + quoted(parameter(c)));
        columns.push_back(quoted(c.name));
        values.push_back(sqliteValue(c));
        sets.push_back(quoted(c.name) + " = " + sqliteValue(c));
    }

    std::string out;
    const std::string view = "CREATE VIEW " + quoted(name) + " AS";
    const std::string select = "SELECT " + join(nulls) + " WHERE 0;";
    constexpr int viewWidth = 92;
    if (width(view + ' ' + select) <= viewWidth)
        out += view + ' ' + select + '\n';
    else
        out += view + '\n' + fill("SELECT ", nulls, spaces(7), " WHERE 0;", viewWidth) + '\n';
    out += "CREATE TRIGGER " + quoted(name + "_do") + " INSTEAD OF INSERT ON " + quoted(name) + "\n";
    out += "BEGIN\n";
    // Comparing a null with = or <> gives null, so without this line neither statement below would
    // act and the call would end without an error.
    out += "  SELECT RAISE(ABORT, 'Ключ не задан') WHERE " + keyParam + " IS NULL;\n";
    out += "  SELECT RAISE(ABORT, 'Запись не найдена')\n";
    const std::string missing = "NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + match + ");";
    // The record is looked for only when the key is not empty; otherwise every insertion would
    // abort here.
    out += "   WHERE " + keyParam + " <> " + empty + (many ? "\n     AND " : " AND ") + missing + '\n';

    // The values come from a SELECT because, unlike VALUES, it can carry the WHERE that switches
    // the insertion off.
    const std::string insert = "  INSERT INTO " + table + " (" + join(columns) + ")";
    const std::string insertWhere = "WHERE " + keyParam + " = " + empty + ";";
    const std::string updateWhere = "WHERE " + keyParam + " <> " + empty + " AND " + match + ";";
    if (many) {
        out += insert + "\n  SELECT " + join(values) + "\n   " + insertWhere + '\n';
        // The nine spaces are the length of "     SET ", so continued assignments line up under
        // the first.
        out += "  UPDATE " + table + '\n' + group("     SET ", sets, spaces(9), "", 3) + "\n   " + updateWhere + '\n';
    } else {
        out += oneLineOr(insert, "SELECT " + join(values) + ' ' + insertWhere, "  ", lineWidth) + '\n';
        out += oneLineOr("  UPDATE " + table + " SET " + join(sets), updateWhere, "   ", lineWidth) + '\n';
    }
    return out + "END;\n";
}

// PostgreSQL: procedures in PL/pgSQL.

std::string lower(std::string text)
{
    // The cast matters for bytes above 127, which may be negative as a plain char and are then not
    // valid for tolower.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Drops the first character of the parameter's name and lowers the rest: xCode would become
// p_code. The prefix keeps the argument apart from a column of the same name, which PL/pgSQL would
// report as ambiguous.
std::string pgArgument(const ColumnDef& c) { return "p_" + lower(parameter(c).substr(1)); }

// FROM CURRENT stores the search path in force when the script runs, so the unqualified table
// names resolve the same way for every caller. A procedure with such a SET clause cannot commit or
// roll back by itself.
const char* const pgHead = "LANGUAGE plpgsql SET search_path FROM CURRENT AS $$\nBEGIN\n";
const char* const pgNotFound = "RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';\n";

// Deletes first and asks afterwards, the reverse of the SQLite form: FOUND is false when the
// DELETE touched no row, which covers a null key as well.
std::string pgDel(const TableDef& t)
{
    const ColumnDef& k = key(t);
    return "CREATE PROCEDURE " + quoted(std::string("Del_") + t.name) + "(" + pgArgument(k) + ' ' + pgType(k) + ")\n"
         + pgHead
         + "  DELETE FROM " + quoted(t.name) + " WHERE " + quoted(k.name) + " = " + pgArgument(k) + ";\n"
         + "  IF NOT FOUND THEN\n"
         + "    " + pgNotFound
         + "  END IF;\n"
         + "END $$;\n";
}

std::string pgInsEdit(const TableDef& t)
{
    const ColumnDef& k = key(t);
    const std::string table = quoted(t.name), keyArg = pgArgument(k);
    const bool many = manyColumns(t);
    // This order is the procedure's signature, key first, so a positional CALL depends on it.
    Lines arguments{keyArg + ' ' + pgType(k)}, columns, values, sets;
    for (const ColumnDef& c : written(t)) {
        arguments.push_back(pgArgument(c) + ' ' + pgType(c));
        columns.push_back(quoted(c.name));
        values.push_back(pgArgument(c));
        sets.push_back(quoted(c.name) + " = " + pgArgument(c));
    }
    const std::string head = "CREATE PROCEDURE " + quoted(std::string("InsEdit_") + t.name) + "(";
    constexpr int argumentWidth = 90;
    std::string out = fill(head, arguments, spaces(width(head)), ")", argumentWidth) + '\n';
    out += pgHead;
    // Tested first because a null fails the ELSIF comparison too and would fall through to the
    // UPDATE, which would report a missing record instead of a missing key.
    out += "  IF " + keyArg + " IS NULL THEN\n";
    out += "    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';\n";
    out += "  ELSIF " + keyArg + " = " + emptyKey(t) + " THEN\n";
    const std::string insert = "    INSERT INTO " + table + " (" + join(columns) + ")";
    const std::string insertValues = "VALUES (" + join(values) + ");";
    const std::string where = "WHERE " + quoted(k.name) + " = " + keyArg + ";";
    if (many) {
        out += insert + "\n    " + insertValues + '\n';
        out += "  ELSE\n";
        out += "    UPDATE " + table + '\n' + group("       SET ", sets, spaces(11), "", 3) + "\n     " + where + '\n';
    } else {
        out += oneLineOr(insert, insertValues, "    ", lineWidth) + '\n';
        out += "  ELSE\n";
        out += oneLineOr("    UPDATE " + table + " SET " + join(sets), where, "     ", lineWidth) + '\n';
    }
    // Belongs to the ELSE branch, after the UPDATE in either layout; an insertion never gets here.
    out += "    IF NOT FOUND THEN\n";
    // pgNotFound brings its own line end but no indentation, and two char pointers cannot be
    // added, hence the std::string.
    out += std::string("      ") + pgNotFound;
    out += "    END IF;\n";
    out += "  END IF;\n";
    return out + "END $$;\n";
}

// Writes only the tables that procedureTables() gives for the prefix. The separator goes before
// every piece but the first, and since each piece ends its own line, "\n" leaves one blank line
// between two procedures and none at the end.
std::string each(const char* prefix, std::string (*write)(const TableDef&), const std::string& between)
{
    std::string out;
    for (const TableDef* t : procedureTables(prefix))
        out += (out.empty() ? "" : between) + write(*t);
    return out;
}

} // namespace

std::string delProcedures(Backend b)
{
    return b == Backend::SQLite ? each("Del_", sqliteDel, "\n") : each("Del_", pgDel, "\n");
}

std::string insEditProcedures(Backend b)
{
    return b == Backend::SQLite ? each("InsEdit_", sqliteInsEdit, "\n") : each("InsEdit_", pgInsEdit, "\n");
}

} // namespace contractgen
