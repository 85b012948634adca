// What the contract installs for every base table of the table description,
// read back from the installed database's own catalogue: a table left out of
// a step of the contract shows here, whoever wrote the step.
#include "schema.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QTest>

namespace {

// Makes a QString of the description's C strings, so that the queries and expected texts can be
// put together with +.
QString name(const char* text) { return QString::fromLatin1(text); }

// The names a query returns, sorted, as one text.
QString namesOf(TestDb& t, const QString& query)
{
    // The query must return a column called name. SQLite joins the rows of a sorted subquery,
    // while PostgreSQL sorts inside the aggregate, with the "C" collation so that the order does
    // not depend on the server's locale. Without coalesce, a query that finds nothing would give
    // null and not an empty text.
    const bool embedded = t.backend() == TestDb::Backend::Sqlite;
    return t.scalar(embedded ? "SELECT coalesce(group_concat(name, ' '), '') FROM (" + query + " ORDER BY name)"
                             : "SELECT coalesce(string_agg(name, ' ' ORDER BY name COLLATE \"C\"), '') FROM (" + query + ") q");
}

// The expected side of the comparisons. It sorts by character code as namesOf does, capitals
// first: Del_Cvet, InsEdit_Cvet, avto_lock_Cvet, avto_row_Cvet.
QString joined(QStringList names)
{
    names.sort();
    return names.join(' ');
}

} // namespace

class tst_Catalogue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    // The module goes first because it works on the database that db holds.
    void cleanup() { module.reset(); db.reset(); }
    void describedTablesAreTheBaseTables();
    void everyTableIsTracked();
    void everyTableHasItsProcedures();
    void everyListHasItsDelta();

private:
    // Declared before the module, so that plain destruction also ends the module first.
    std::unique_ptr<TestDb> db;
    TestModule module;
};

void tst_Catalogue::init()
{
    db = std::make_unique<TestDb>(TestDb::currentBackend());
    // The tests ask the catalogue and not the lists, so the datasets can stay closed.
    module.open(*db, Datasets::Closed);
}

void tst_Catalogue::describedTablesAreTheBaseTables()
{
    QStringList described;
    for (const schema::TableDef& table : schema::tables)
        described << name(table.name);
    // An underscore in LIKE matches any character, so it is escaped. SQLite has to be told the
    // escape character, while PostgreSQL takes the backslash by default. Tables beginning with
    // avto_ or sqlite_ are left out, as the description does not list them.
    const QString installed = db->backend() == TestDb::Backend::Sqlite
        ? namesOf(*db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'avto\\_%' ESCAPE '\\'"
                       " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")
        : namesOf(*db, "SELECT table_name::text AS name FROM information_schema.tables WHERE table_schema = current_schema()"
                       " AND table_type = 'BASE TABLE' AND table_name NOT LIKE 'avto\\_%'");
    QCOMPARE(installed, joined(described));
}

// Its counter column, the column's index and every trigger of the tracking
// and of the history, the same on every table.
void tst_Catalogue::everyTableIsTracked()
{
    const bool embedded = db->backend() == TestDb::Backend::Sqlite;
    // Endings that follow the table's name and an underscore: on SQLite, Cvet must have
    // Cvet_history_del, Cvet_rev_ins and so on. A new kind of trigger has to be added here, since
    // the whole list is compared.
    const QStringList triggers = embedded
        ? QStringList{"history_del", "history_ins", "history_replaced", "history_upd", "rev_del", "rev_ins", "rev_upd"}
        : QStringList{"deleted", "history", "history_truncate", "notify", "rekeyed", "stamp", "truncated"};
    for (const schema::TableDef& table : schema::tables) {
        const QString t = name(table.name);
        QStringList expected;
        for (const QString& trigger : triggers)
            expected << t + "_" + trigger;
        // PostgreSQL makes internal triggers for foreign keys, which tgisinternal leaves out. The
        // inner quotes keep the capitals of the table's name, which regclass would otherwise fold
        // to lower case.
        const QString installed = embedded
            ? namesOf(*db, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = '" + t + "'")
            : namesOf(*db, "SELECT tgname::text AS name FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = '\"" + t
                               + "\"'::regclass");
        QCOMPARE(installed, joined(expected));
        // Looks for indexes on rev alone by the end of their definition, so a second one under
        // another name fails as well.
        const QString revIndex = embedded
            ? namesOf(*db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + t
                               + "' AND sql LIKE '%(rev)'")
            : namesOf(*db, "SELECT indexname::text AS name FROM pg_indexes WHERE schemaname = current_schema()"
                           " AND tablename = '" + t + "' AND indexdef LIKE '%(rev)'");
        QCOMPARE(revIndex, t + "_rev");
    }
}

void tst_Catalogue::everyTableHasItsProcedures()
{
    const bool embedded = db->backend() == TestDb::Backend::Sqlite;
    for (const schema::TableDef& table : schema::tables) {
        const QString t = name(table.name);
        // SQLite has no stored procedures: there each one is a view with an INSTEAD OF INSERT
        // trigger, and tbl_name is the view's name.
        const QString installed = embedded
            ? namesOf(*db, "SELECT tbl_name AS name FROM sqlite_master WHERE type = 'trigger' AND sql LIKE '%INSTEAD OF INSERT%'"
                           " AND tbl_name IN ('Del_" + t + "', 'InsEdit_" + t + "')")
            : namesOf(*db, "SELECT proname::text AS name FROM pg_proc WHERE prokind = 'p'"
                           " AND pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"
                           " AND proname IN ('Del_" + t + "', 'InsEdit_" + t + "')");
        QCOMPARE(installed, joined({"Del_" + t, "InsEdit_" + t}));
        if (embedded)
            continue;
        // The roles read no table: the save's reads of the record run with the owner's rights.
        const QString definers = namesOf(*db, "SELECT proname::text AS name FROM pg_proc WHERE prosecdef"
                                              " AND pronamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())"
                                              " AND proname IN ('Del_" + t + "', 'InsEdit_" + t + "', 'avto_row_" + t
                                              + "', 'avto_lock_" + t + "')");
        QCOMPARE(definers, joined({"Del_" + t, "InsEdit_" + t, "avto_lock_" + t, "avto_row_" + t}));
    }
}

void tst_Catalogue::everyListHasItsDelta()
{
    QStringList lists;
    for (const schema::TableDef& table : schema::tables) {
        // A table without a view has no list, and the last check of this test allows no delta for
        // it.
        if (!table.view)
            continue;
        const QString view = name(table.view);
        lists << view;
        // The sort key is the sorting column followed by the table's key, which settles the order
        // of equal values. A table Cvet sorted by NameC with the key ID_C would give "Cvet
        // NameC,ID_C".
        QCOMPARE(db->scalar("SELECT keytable || ' ' || sortkey FROM avto_delta WHERE \"view\" = '" + view + "'"),
                 name(table.name) + " " + name(table.sortedBy) + "," + name(schema::key(table).name));
        // A null in body or gone fails this too, since comparing null with a text is never true.
        QCOMPARE(db->scalar("SELECT count(*) FROM avto_delta WHERE \"view\" = '" + view + "' AND body <> '' AND gone <> ''"),
                 QString("1"));
    }
    // The other direction: no delta may be left for a view that the description does not name.
    QCOMPARE(namesOf(*db, "SELECT \"view\" AS name FROM avto_delta"), joined(lists));
}

// No window is shown here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
