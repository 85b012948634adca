// The base tables themselves, their columns aligned.
#include "blocks.h"

#include <algorithm>

namespace contractgen {

using schema::ColumnDef;
using schema::TableDef;
using schema::Type;

namespace {

// Both functions count characters, not bytes, so Cyrillic text gets the full size. A size of 0
// would admit nothing but empty text, which is why the text keys ask for this check only when they
// have a size.
std::string sizeCheck(Backend b, const ColumnDef& c)
{
    const char* length = b == Backend::SQLite ? "length" : "char_length";
    return std::string("CHECK (") + length + "(" + quoted(c.name) + ") <= " + std::to_string(c.size) + ")";
}

std::string reference(Backend b, const ColumnDef& c)
{
    // The column takes its type from the key it refers to, so that the two sides of the foreign
    // key and of the list joins compare alike.
    const TableDef& to = schema::table(c.references);
    const bool integer = schema::integerKey(to);
    const char* type = b == Backend::SQLite ? (integer ? "INTEGER" : "TEXT") : (integer ? "integer" : "text");
    return std::string(type) + " NOT NULL REFERENCES " + quoted(to.name) + " (" + quoted(key(to).name) + ")";
}

std::string sqliteColumn(const ColumnDef& c)
{
    if (c.references)
        return reference(Backend::SQLite, c);
    // The modifier makes SQLite compute the day anew: 2023-02-30 comes back as 2023-03-02, differs
    // from what was stored and is refused. So is a day followed by a time.
    if (schema::typeOf(c) == Type::Date)
        return "TEXT NOT NULL CHECK (" + quoted(c.name) + " = date(" + quoted(c.name) + ", '+0 days'))";
    return "TEXT NOT NULL " + sizeCheck(Backend::SQLite, c);
}

// A random UUID version 4 in lower case: 8-4-4-4-12 hex digits, '4' opening
// the third group and 8, 9, a or b the fourth.
std::string sqliteTextKey(const ColumnDef& k, int indent)
{
    // 9 is the width of "DEFAULT (", so the later lines start under the expression.
    const std::string more = '\n' + spaces(indent + 9);
    // NOT NULL is spelled out because SQLite lets a text primary key be null. Two random bytes
    // give four hex digits; substr from 2 keeps three, leaving room for the fixed digit. `random()
    // & 3` is 0 to 3 even for a negative number, so it picks position 1 to 4 of '89ab'.
    std::string out = "TEXT NOT NULL PRIMARY KEY\n" + spaces(indent)
                    + "DEFAULT (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4'" + more
                    + "|| substr(lower(hex(randomblob(2))), 2) || '-'" + more
                    + "|| substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2)" + more
                    + "|| '-' || lower(hex(randomblob(6))))";
    if (k.size)
        out += '\n' + spaces(indent) + sizeCheck(Backend::SQLite, k);
    return out;
}

std::string pgColumn(const ColumnDef& c)
{
    if (c.references)
        return reference(Backend::PostgreSQL, c);
    if (schema::typeOf(c) == Type::Date)
        return "date NOT NULL";
    return "text NOT NULL " + sizeCheck(Backend::PostgreSQL, c);
}

std::string pgKey(const ColumnDef& k)
{
    // GENERATED ALWAYS makes PostgreSQL refuse a key given in a plain INSERT.
    if (k.type == Type::Integer)
        return "integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    return "text PRIMARY KEY DEFAULT gen_random_uuid()::text" + (k.size ? ' ' + sizeCheck(Backend::PostgreSQL, k) : "");
}

// A column's name padded to the longest of `aligned` and one blank.
std::string padded(const ColumnDef& c, std::span<const ColumnDef> aligned)
{
    int longest = 0;
    for (const ColumnDef& a : aligned)
        longest = std::max(longest, width(quoted(a.name)));
    const std::string name = quoted(c.name);
    // If the longest quoted name is 8 wide, one of 5 gets 8 + 1 - 5 = 4 blanks. The lower bound of
    // 1 covers a name wider than those in `aligned`.
    return name + spaces(std::max(1, longest + 1 - width(name)));
}

std::string table(Backend b, const TableDef& t)
{
    const ColumnDef& k = key(t);
    // SQLite's text key spreads over lines of its own; the other columns align.
    const bool ownKeyLine = b == Backend::SQLite && !schema::integerKey(t);
    const std::span<const ColumnDef> aligned = ownKeyLine ? written(t) : t.columns;
    Lines lines;
    if (ownKeyLine) {
        // The width of this head is also the indent of the key's later lines, which puts DEFAULT
        // and CHECK under TEXT.
        const std::string head = "  " + quoted(k.name) + ' ';
        lines.push_back(head + sqliteTextKey(k, width(head)));
    } else {
        // AUTOINCREMENT keeps SQLite from giving a deleted row's number to a new row, so a key in
        // the deletion log does not come to mean another record.
        lines.push_back("  " + padded(k, aligned) + (b == Backend::SQLite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : pgKey(k)));
    }
    for (const ColumnDef& c : written(t))
        lines.push_back("  " + padded(c, aligned) + (b == Backend::SQLite ? sqliteColumn(c) : pgColumn(c)));
    return "CREATE TABLE " + quoted(t.name) + " (\n" + join(lines, ",\n") + "\n);";
}

} // namespace

std::string tables(Backend b)
{
    return eachTable([b](const TableDef& t) { return table(b, t); });
}

} // namespace contractgen
