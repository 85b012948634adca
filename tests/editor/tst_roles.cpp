// Who may do what on the shared registry is the server's: logins in the
// program's roles, over a password on local TCP, get exactly their rights
// through the program's own write path, and nothing else reaches a table.
#include "conninfo.h"
#include "dberror.h"
#include "deltareload.h"
#include "loadedrecord.h"
#include "othersession.h"
#include "recordwrite.h"
#include "rights.h"
#include "shownmessages.h"
#include "startsatonce.h"
#include "storedproc.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"

#include <QTest>

namespace {

enum class Command { Read, Add, Change, Delete };

const QString noRight = QStringLiteral("нет прав");

QString colourNamed(TestDb& db, const QString& name)
{
    return db.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '" + name + "'");
}

bool moveToColour(db::Dataset& colours, const QString& name)
{
    for (colours.first(); !colours.eof(); colours.next())
        if (colours.fieldByName("NameC").asString() == name)
            return true;
    return false;
}

// A colour added, changed to `name` or deleted through the windows' one write path.
WriteResult addColour(TDataModule2& m, const QString& name)
{
    return writeRecord({.procedure = m.SPInsEdit_Cvet,
                        .written = "written",
                        .refused = "refused",
                        .prepare = [&]() -> db::LoadedRecord* {
                            m.SPInsEdit_Cvet.paramByName("@ID_C").setValue(0);
                            m.SPInsEdit_Cvet.paramByName("@NameC").setValue(name);
                            return nullptr;
                        }});
}

WriteResult changeColour(TDataModule2& m, const QString& name)
{
    db::LoadedRecord record(m.ADOCvet, "Cvet", "ID_C", {"ID_C", "NameC"});
    return writeRecord({.procedure = m.SPInsEdit_Cvet,
                        .written = "written",
                        .refused = "refused",
                        .prepare = [&]() -> db::LoadedRecord* {
                            m.SPInsEdit_Cvet.paramByName("@ID_C").setValue(m.ADOCvet.fieldByName("ID_C").asInteger());
                            m.SPInsEdit_Cvet.paramByName("@NameC").setValue(name);
                            return &record;
                        }});
}

// The names of the write procedures the data module calls.
std::vector<QString> writeProcedures(TDataModule2& m)
{
    std::vector<QString> names;
    for (db::StoredProc* p : m.storedProcs()) {
        const QString name = QString::fromLatin1(p->baseName());
        if (name.startsWith("InsEdit_") || name.startsWith("Del_"))
            names.push_back(name);
    }
    return names;
}

QByteArray serverAdmin() { return qgetenv("AVTO_TEST_PG") + " dbname=postgres"; }

// While it lives, the server has none of the program's roles: they are
// renamed, rights and members kept, and get their names back at the end.
class RolesAway {
public:
    RolesAway()
    {
        for (const char* role : {"avto_reader", "avto_clerk", "avto_supervisor"})
            if (!admin.run(QByteArray("ALTER ROLE ") + role + " RENAME TO " + role + "_away"))
                renamed << role;
    }
    ~RolesAway()
    {
        for (const QByteArray& role : renamed)
            (void)admin.run("ALTER ROLE " + role + "_away RENAME TO " + role);
    }
    RolesAway(const RolesAway&) = delete;
    RolesAway& operator=(const RolesAway&) = delete;

private:
    OtherSession admin{serverAdmin()};
    QList<QByteArray> renamed;
};

} // namespace

class tst_Roles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { setDetailedMessageSink({}); }

    void commandsByRole_data();
    void commandsByRole();
    void loginInNoRoleIsRefusedEverything();
    void noRoleHasAnyTableRight();
    void publicRunsNothingAndReadsNothing();
    void rightsAreTheServers_data();
    void rightsAreTheServers();
    void readerStartsWithoutWriting();
    void installWithoutCreateRoleStops();
    void registriesInstalledAtOnceShareTheRoles();
    void installLockHeldElsewhereIsRefusedInTime();
    void superuserInstallIsSaidOnce();

private:
    QList<Shown> shown;
};

void tst_Roles::init()
{
    if (!TestDb::postgresAvailable())
        QSKIP("roles are the server's");
    shown.clear();
    setDetailedMessageSink(collectShown(shown));
}

void tst_Roles::commandsByRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("allowed");
    const struct {
        const char* role;
        bool add, change, remove;
    } roles[] = {{"avto_reader", false, false, false}, {"avto_clerk", true, true, false},
                 {"avto_supervisor", true, true, true}};
    for (const auto& r : roles) {
        QTest::addRow("%s reads the lists and their changes", r.role) << r.role << int(Command::Read) << true;
        QTest::addRow("%s adds", r.role) << r.role << int(Command::Add) << r.add;
        QTest::addRow("%s changes", r.role) << r.role << int(Command::Change) << r.change;
        QTest::addRow("%s deletes", r.role) << r.role << int(Command::Delete) << r.remove;
    }
}

// Through the save path every window takes; the database checked afterwards.
void tst_Roles::commandsByRole()
{
    QFETCH(QString, role);
    QFETCH(int, command);
    QFETCH(bool, allowed);
    TestDb db(TestDb::Backend::Postgres);
    { TestModule owner(db); }   // the owner installs the registry
    db.exec("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Серый')");
    TestLogins logins;
    TestModule m(logins.as(db, logins.make(role)));
    QVERIFY(moveToColour(m->ADOCvet, "Серый"));

    WriteResult result;
    switch (Command(command)) {
    case Command::Read: {
        // Another's change comes in by the reload of only what changed.
        const std::int64_t revision = m->ADOCvet.snapshot().revision();
        const std::string identity = m->ADOCvet.snapshot().identity();
        db.exec("UPDATE \"Cvet\" SET \"NameC\" = 'Сизый' WHERE \"NameC\" = 'Серый'");
        db.exec("DELETE FROM \"Cvet\" WHERE \"NameC\" = 'Сизый'");
        const db::ColumnSpec columns[] = {{"ID_C", db::FieldClass::AutoInc}, {"NameC", db::FieldClass::String}};
        const db::ViewChanges changes = db::ViewReader(m->ADOAvto.driver()).readViewSince("VCvet", columns, revision, 100, identity);
        QVERIFY(!changes.whole);
        QCOMPARE(changes.deletedKeys.size(), std::size_t(1));
        m->ADOCvet.close();
        m->ADOCvet.open();
        QVERIFY(!moveToColour(m->ADOCvet, "Серый"));
        QVERIFY(m->ADOCvet.recordCount() > 0);
        m->SP_Otchet2.paramByName("@DataB").setValue(QDateTime(QDate(1900, 1, 1), QTime()));
        m->SP_Otchet2.paramByName("@DataE").setValue(QDateTime(QDate(2100, 1, 1), QTime()));
        m->SP_Otchet2.open();
        return;
    }
    case Command::Add:
        result = addColour(*m, "Бирюзовый");
        QCOMPARE(colourNamed(db, "Бирюзовый"), allowed ? "1" : "0");
        break;
    case Command::Change:
        result = changeColour(*m, "Сизый");
        QCOMPARE(colourNamed(db, "Сизый"), allowed ? "1" : "0");
        QCOMPARE(colourNamed(db, "Серый"), allowed ? "0" : "1");
        break;
    case Command::Delete:
        // It tells how it ended only by what it shows.
        const AnsweredQuestions yes;
        deleteCurrentRecord(*deleteDef(3));
        result = {colourNamed(db, "Серый") == "0", db::Reason::NoRight};
        QCOMPARE(colourNamed(db, "Серый"), allowed ? "0" : "1");
        break;
    }
    QCOMPARE(result.written, allowed);
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(shown.size(), 1);
    if (!allowed) {
        QCOMPARE(result.refusal, db::Reason::NoRight);
        QVERIFY2(shown.front().detail.contains(noRight), qPrintable(shown.front().detail));
    }
}

// Not even the lists: the program cannot open the registry, and another
// tool cannot even connect to its database, where it could otherwise store
// large objects, make temporary tables, listen to and forge the program's
// notices and hold the install's lock with no right on any object. A
// reader still connects and reads, and makes no temporary table either.
void tst_Roles::loginInNoRoleIsRefusedEverything()
{
    TestDb db(TestDb::Backend::Postgres);
    { TestModule owner(db); }
    const QString before = db.scalar("SELECT count(*) FROM \"Cvet\"");
    TestLogins logins;
    const QString nobody = logins.make({});
    try {
        TestModule m(logins.as(db, nobody));
        QFAIL("a login in no role opened the registry");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::NoRight);
        QVERIFY2(e.message().contains("avto_reader") && e.message().contains(nobody), qPrintable(e.message()));
    }
    OtherSession tool(logins.conninfo(db, nobody));
    QVERIFY(!tool.connected());
    const char* const anyLogin[] = {"LISTEN avto_revision", "NOTIFY avto_revision, '1'",
                                    "SELECT lo_from_bytea(0, '\\x00')", "CREATE TEMPORARY TABLE t (x int)",
                                    "SELECT pg_advisory_lock(1635151983)"};
    for (const char* sql : anyLogin)
        QVERIFY2(tool.run(sql), sql);
    for (const char* sql : {"SELECT * FROM \"VCvet\"", "SELECT * FROM \"Cvet\"", "SELECT * FROM avto_history",
                            "SELECT * FROM \"StrahS\"('x')", "SELECT * FROM \"avto_row_Cvet\"(1)",
                            "CALL \"InsEdit_Cvet\"(p_id_c => 0, p_namec => 'Чужой')", "CALL \"Del_Cvet\"(p_id_c => 1)",
                            "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Чужой')", "DELETE FROM \"Cvet\""})
        QVERIFY2(tool.run(sql), sql);
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Cvet\""), before);
    const QString rights = "SELECT has_database_privilege('%1', current_database(), 'CONNECT')::text || ' ' || "
                           "has_database_privilege('%1', current_database(), 'TEMPORARY')::text";
    QCOMPARE(db.scalar(rights.arg(nobody)), QString("false false"));

    const QString reader = logins.make("avto_reader");
    QCOMPARE(db.scalar(rights.arg(reader)), QString("true false"));
    TestModule m(logins.as(db, reader));
    m->ADOCvet.open();
    QCOMPARE(QString::number(m->ADOCvet.recordCount()), before);
    OtherSession readerTool(logins.conninfo(db, reader));
    QVERIFY(readerTool.connected());
    const std::optional<QString> temporary = readerTool.run("CREATE TEMPORARY TABLE t (x int)");
    QVERIFY(temporary && temporary->contains("permission denied"));
}

// Every right there is on a table, for every role: none on a base table;
// the history and the tracking only to read.
void tst_Roles::noRoleHasAnyTableRight()
{
    TestDb db(TestDb::Backend::Postgres);
    { TestModule owner(db); }
    const QString rights = "SELECT coalesce(string_agg(r.rolname || ' ' || p || ' ' || c.relname, ', '), '') "
                           "FROM pg_class c "
                           "CROSS JOIN (VALUES ('avto_reader'), ('avto_clerk'), ('avto_supervisor')) AS r(rolname) "
                           "CROSS JOIN unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', 'TRUNCATE', "
                           "'REFERENCES', 'TRIGGER']) AS p "
                           "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind = 'r' "
                           "AND has_table_privilege(r.rolname, c.oid, p) ";
    QCOMPARE(db.scalar(rights + "AND c.relname NOT LIKE 'avto\\_%'"), QString());
    QCOMPARE(db.scalar(rights + "AND p <> 'SELECT'"), QString());
}

void tst_Roles::publicRunsNothingAndReadsNothing()
{
    TestDb db(TestDb::Backend::Postgres);
    { TestModule owner(db); }
    QCOMPARE(db.scalar("SELECT coalesce(string_agg(p.proname, ', '), '') FROM pg_proc p "
                       "CROSS JOIN aclexplode(coalesce(p.proacl, acldefault('f', p.proowner))) AS a "
                       "WHERE p.pronamespace = current_schema()::regnamespace AND a.grantee = 0"),
             QString());
    QCOMPARE(db.scalar("SELECT coalesce(string_agg(c.relname, ', '), '') FROM pg_class c "
                       "CROSS JOIN aclexplode(coalesce(c.relacl, acldefault('r', c.relowner))) AS a "
                       "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'v', 'S') "
                       "AND a.grantee = 0"),
             QString());
    // Every write procedure runs with its owner's rights, in its own schema.
    QCOMPARE(db.scalar("SELECT count(*) FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace "
                       "AND NOT (p.proconfig @> ARRAY['search_path=public, pg_temp'])"),
             QString("0"));
    QCOMPARE(db.scalar("SELECT count(*) FROM pg_proc p WHERE p.pronamespace = current_schema()::regnamespace "
                       "AND p.prokind = 'p' AND NOT p.prosecdef"),
             QString("0"));
}

void tst_Roles::rightsAreTheServers_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("adds");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("reader") << "avto_reader" << false << false;
    QTest::newRow("clerk") << "avto_clerk" << true << false;
    QTest::newRow("supervisor") << "avto_supervisor" << true << true;
    QTest::newRow("owner") << "" << true << true;
    QTest::newRow("embedded file, no roles") << "file" << true << true;
}

// What db::Rights reads is what the server lets the login run.
void tst_Roles::rightsAreTheServers()
{
    QFETCH(QString, role);
    QFETCH(bool, adds);
    QFETCH(bool, deletes);
    const bool file = role == "file";
    TestDb db(file ? TestDb::Backend::Sqlite : TestDb::Backend::Postgres);
    TestModule owner(db, Datasets::Closed);
    TestLogins logins;
    TestModule login;
    if (!role.isEmpty() && !file)
        login.open(logins.as(db, logins.make(role)), Datasets::Closed);
    TDataModule2& m = login.get() ? *login : *owner;
    std::vector<QString> procedures = writeProcedures(m);
    QCOMPARE(procedures.size(), std::size_t(20));
    // One the server does not have is no one's to run; the file asks no one.
    procedures.push_back("InsEdit_NoSuchTable");
    const db::Rights rights = db::Rights::read(m.ADOAvto, procedures);
    for (const QString& p : procedures)
        QVERIFY2(rights.mayRun(p) == (p.contains("NoSuch") ? file : p.startsWith("Del_") ? deletes : adds),
                 qPrintable(p));
}

// A reader's start, lists, reports and following of changes write nothing:
// its login allows no write at all.
void tst_Roles::readerStartsWithoutWriting()
{
    TestDb db(TestDb::Backend::Postgres);
    { TestModule owner(db); }
    TestLogins logins;
    const QString reader = logins.make("avto_reader");
    OtherSession admin(serverAdmin());
    QVERIFY(!admin.run("ALTER ROLE " + reader.toUtf8() + " SET default_transaction_read_only = on"));
    TestModule m(logins.as(db, reader));
    QVERIFY(m->followChanges());
    QVERIFY(m->ADOCvet.recordCount() > 0);
    db.exec("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Лиловый')");
    QTRY_VERIFY_WITH_TIMEOUT(moveToColour(m->ADOCvet, "Лиловый"), 10000);
    const db::Rights rights = db::Rights::read(m->ADOAvto, writeProcedures(*m));
    QVERIFY(!rights.mayRun("InsEdit_Cvet"));
}

// Roles are the server's: where there are none yet and the installing user
// may not make them, the install stops at once, naming the right it lacks,
// and the database stays empty. Once they are there the same user installs,
// taking the ones the server has.
void tst_Roles::installWithoutCreateRoleStops()
{
    { TestDb first(TestDb::Backend::Postgres); TestModule owner(first); }   // the roles are there
    TestLogins logins;
    TestDb db(TestDb::Backend::Postgres);
    const QString installer = logins.make({});
    OtherSession admin(serverAdmin());
    QVERIFY(!admin.run("ALTER DATABASE " + db::ConnInfo::parse(db.settings().conninfo).value("dbname").toUtf8()
                       + " OWNER TO " + installer.toUtf8()));
    const QString objects = "SELECT count(*) FROM pg_class WHERE relnamespace = current_schema()::regnamespace";
    {
        RolesAway away;
        try {
            TestModule m(logins.as(db, installer));
            QFAIL("installed without the roles");
        } catch (const db::DbError& e) {
            QCOMPARE(e.reason(), db::Reason::NoRight);
            QVERIFY2(e.message().contains("CREATEROLE"), qPrintable(e.message()));
        }
        QCOMPARE(db.scalar(objects), QString("0"));
        QCOMPARE(db.scalar("SELECT count(*) FROM pg_roles WHERE rolname IN ('avto_reader', 'avto_clerk', "
                           "'avto_supervisor')"),
                 QString("0"));
    }
    TestModule m(logins.as(db, installer));
    QVERIFY(m->ADOAvto.created());
    QCOMPARE(m->ADOAvto.installNotice(), QString());
    QCOMPARE(db.scalar("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = 'avto_contract'::regclass"),
             installer);
    TestModule reader(logins.as(db, logins.make("avto_reader")));
    QVERIFY(reader->ADOCvet.recordCount() > 0);
}

// Two offices' registries installed on one server at the same moment, where
// the server has no roles yet: both make them, one waits on the other's, and
// neither install may fail for it.
void tst_Roles::registriesInstalledAtOnceShareTheRoles()
{
    const QByteArray roles = "'avto_reader', 'avto_clerk', 'avto_supervisor'";
    OtherSession admin(serverAdmin());
    for (int round = 0; round < 3; ++round) {
        RolesAway away;
        {
            TestDb first(TestDb::Backend::Postgres), second(TestDb::Backend::Postgres);
            QCOMPARE(startAtOnce({first.settings(), second.settings()}), QStringList({"created", "created"}));
            QCOMPARE(first.scalar("SELECT count(*) FROM pg_roles WHERE rolname IN (" + roles + ")"), QString("3"));
        }
        // The registries are gone with their rights: the roles made here go too.
        QVERIFY(!admin.run("DROP ROLE avto_supervisor, avto_clerk, avto_reader"));
    }
}

// A session that holds the install's lock and never lets go (any login
// that may connect can take it) holds a start back only up to the lock
// timeout; the refusal says who holds it. Let go, the next start installs.
void tst_Roles::installLockHeldElsewhereIsRefusedInTime()
{
    TestDb db(TestDb::Backend::Postgres);
    OtherSession holder(db.settings().conninfo + " application_name=lockholder");
    QVERIFY(!holder.run("SELECT pg_advisory_lock(1635151983)"));
    const QString pid = db.scalar("SELECT pid FROM pg_stat_activity WHERE application_name = 'lockholder'");
    QVERIFY(!pid.isEmpty());
    db::ConnectionSettings settings = db.settings();
    settings.lockTimeoutMs = 300;
    try {
        TestModule m(settings);
        QFAIL("the start went on while another session held the install lock");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::Busy);
        for (const QString& part : {pid, QString("lockholder"), QString("блокировку установки")})
            QVERIFY2(e.message().contains(part), qPrintable(e.message()));
    }
    QCOMPARE(db.scalar("SELECT count(*) FROM pg_class WHERE relnamespace = current_schema()::regnamespace"),
             QString("0"));
    QVERIFY(!holder.run("SELECT pg_advisory_unlock_all()"));
    TestModule m(settings);
    QVERIFY(m->ADOAvto.created());
}

// The registry's procedures run with their owner's rights: a superuser's
// install is said at the start that made it, and not at a later one.
void tst_Roles::superuserInstallIsSaidOnce()
{
    TestDb db(TestDb::Backend::Postgres);
    QVERIFY(db.scalar("SELECT rolsuper::text FROM pg_roles WHERE rolname = current_user") == "true");
    {
        TestModule owner(db);
        QVERIFY(owner->ADOAvto.created());
        QVERIFY2(owner->ADOAvto.installNotice().contains("суперпользовател"), qPrintable(owner->ADOAvto.installNotice()));
    }
    TestModule again(db);
    QCOMPARE(again->ADOAvto.installNotice(), QString());
}

QTEST_MAIN(tst_Roles)
#include "tst_roles.moc"
