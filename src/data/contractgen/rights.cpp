// PostgreSQL's roles: avto_reader reads, avto_clerk also adds and changes,
// avto_supervisor also deletes. None of them may touch a base table; what
// the program reads of one goes through a function that runs with its
// owner's rights, and so does every write procedure.
#include "blocks.h"

#include <cstring>
#include <stdexcept>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;

namespace {

// PL/pgSQL rather than SQL: a SQL function that runs with its owner's rights
// is never inlined, and plans its statement anew at every call without the
// values it is given, so the revision's index would go unused; PL/pgSQL
// keeps its plans and plans them for the values.
// A reader's functions read in the caller's snapshot; the lock is a write.
std::string definer(bool reads = true)
{
    return std::string("LANGUAGE plpgsql ") + (reads ? "STABLE " : "") + "SECURITY DEFINER SET search_path FROM CURRENT AS $$\n";
}
const char* const definerBody = "#variable_conflict use_column\nBEGIN\n  RETURN QUERY\n";
const char* const definerEnd = ";\nEND $$;\n";

void onlyPostgreSQL(Backend b, const char* what)
{
    if (b == Backend::SQLite)
        throw std::runtime_error(std::string("the embedded registry has no roles: ") + what);
}

std::string recordSignature(const char* prefix, const TableDef& t)
{
    return quoted(prefix + std::string(t.name)) + '(' + pgType(key(t)) + ')';
}

// The record of one key as the save's check of a stale record reads it;
// the locking one takes the lock the write's own UPDATE takes (FOR UPDATE
// would also wait for, and hold off, the foreign keys' FOR KEY SHARE of
// other writes that merely refer to the record: a cycle with the revision
// those writes hold).
std::string recordRead(const TableDef& t)
{
    const std::string table = quoted(t.name), select = "  SELECT * FROM " + table + " WHERE " + quoted(key(t).name) + " = p_key";
    const std::string head = "(p_key " + pgType(key(t)) + ") RETURNS SETOF " + table + '\n';
    return "CREATE FUNCTION " + quoted("avto_row_" + std::string(t.name)) + head + definer() + definerBody + select
         + definerEnd
         + "CREATE FUNCTION " + quoted("avto_lock_" + std::string(t.name)) + head
         + definer(false) + definerBody + select + " FOR NO KEY UPDATE"
         + definerEnd
         + "GRANT EXECUTE ON FUNCTION " + recordSignature("avto_row_", t) + " TO avto_reader;\n"
         + "GRANT EXECUTE ON FUNCTION " + recordSignature("avto_lock_", t) + " TO avto_clerk;";
}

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

// A list's changes since revision $1, at most $2 of them, read through its
// functions; the reload's row of avto_delta calls them. They return their
// own columns, not the view's type, so that the view may go or be made anew
// on its own.
std::string listChange(const TableDef& t)
{
    const std::string view = t.view, changed = quoted("avto_changed_" + view), gone = quoted("avto_gone_" + view);
    const std::string head = "(since bigint, lim bigint) RETURNS ";
    Lines columns;
    for (const char* field : listFields(t))
        columns.push_back(listColumn(t, field));
    return fill("CREATE FUNCTION " + changed + head + "TABLE (", columns, spaces(2), ")", lineWidth) + '\n'
         + definer() + definerBody + changedRowsQuery(Backend::PostgreSQL, t) + "\n LIMIT $2" + definerEnd
         + "CREATE FUNCTION " + gone + head + "SETOF text\n" + definer() + definerBody
         + goneKeysQuery(Backend::PostgreSQL, t, "'") + "\n LIMIT $2" + definerEnd
         + "UPDATE avto_delta SET body = 'SELECT * FROM " + changed + "($1, $2)',\n"
         + "                      gone = 'SELECT key FROM " + gone + "($1, $2) AS key'\n"
         + " WHERE \"view\" = '" + view + "';\n";
}

// From version 6: a list's changes since a read that saw some writers'
// transactions running, read through functions too: rows changed above
// revision $1 (nothing above it was seen) or by one of the transactions of
// $2 (they were running, and may have committed since), at most $3 of them.
// The reload's row of avto_delta calls them with the revision, the running
// ones and the limit bound as $1, $3 and $2.
std::string unseenListChange(const TableDef& t)
{
    const std::string view = t.view, changed = quoted("avto_changed_" + view), gone = quoted("avto_gone_" + view);
    const std::string head = "(above bigint, running bigint[], lim bigint) RETURNS ";
    const Since unseen = [](const std::string& rev) { return '(' + rev + " > $1 OR " + rev + " = ANY ($2))"; };
    Lines columns;
    for (const char* field : listFields(t))
        columns.push_back(listColumn(t, field));
    return fill("CREATE FUNCTION " + changed + head + "TABLE (", columns, spaces(2), ")", lineWidth) + '\n'
         + definer() + definerBody + changedRowsQuery(Backend::PostgreSQL, t, unseen) + "\n LIMIT $3" + definerEnd
         + "CREATE FUNCTION " + gone + head + "SETOF text\n" + definer() + definerBody
         + goneKeysQuery(Backend::PostgreSQL, t, "'", unseen) + "\n LIMIT $3" + definerEnd
         + "UPDATE avto_delta SET body = 'SELECT * FROM " + changed + "($1, $3::bigint[], $2)',\n"
         + "                      gone = 'SELECT key FROM " + gone + "($1, $3::bigint[], $2) AS key'\n"
         + " WHERE \"view\" = '" + view + "';\n"
         + "GRANT EXECUTE ON FUNCTION " + changed + "(bigint, bigint[], bigint), " + gone
         + "(bigint, bigint[], bigint) TO avto_reader;\n";
}

std::string listRight(const TableDef& t)
{
    const std::string view = t.view;
    return "GRANT SELECT ON " + quoted(view) + " TO avto_reader;\n"
         + "GRANT EXECUTE ON FUNCTION " + quoted("avto_changed_" + view) + "(bigint, bigint), "
         + quoted("avto_gone_" + view) + "(bigint, bigint) TO avto_reader;\n";
}

std::string procedureRight(const char* prefix, const TableDef& t, const char* role)
{
    const std::string procedure = quoted(prefix + std::string(t.name));
    return "ALTER PROCEDURE " + procedure + " SECURITY DEFINER;\n"
         + "GRANT EXECUTE ON PROCEDURE " + procedure + " TO " + role + ";\n";
}

} // namespace

std::string recordReads(Backend b)
{
    onlyPostgreSQL(b, "record reads");
    return eachTable(recordRead);
}

std::string listChanges(Backend b)
{
    onlyPostgreSQL(b, "list changes");
    return eachList(listChange);
}

std::string unseenListChanges(Backend b)
{
    onlyPostgreSQL(b, "list changes since a read with writers running");
    return eachList(unseenListChange);
}

std::string listRights(Backend b)
{
    onlyPostgreSQL(b, "list rights");
    return eachList(listRight);
}

std::string procedureRights(Backend b)
{
    onlyPostgreSQL(b, "procedure rights");
    std::string out;
    for (const TableDef* t : procedureTables("InsEdit_"))
        out += procedureRight("InsEdit_", *t, "avto_clerk");
    for (const TableDef* t : procedureTables("Del_"))
        out += procedureRight("Del_", *t, "avto_supervisor");
    return out;
}

} // namespace contractgen
