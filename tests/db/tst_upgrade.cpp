// A registry made by the previous version of the program is brought up to
// date in place when the program starts: every row kept, a copy of the
// embedded file beside it, and nothing changed when a step fails.
#include "dberror.h"
#include "ordinaryuser.h"
#include "peer.h"
#include "startsatonce.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

namespace {

// A step as it shipped: the program carries each as the file
// src/data/contract/shipped/ keeps.
QString shipped(const QString& backend, int version)
{
    QFile f(version == 1 ? QString(":/contract/%1.sql").arg(backend)
                         : QString(":/contract/%1-%2.sql").arg(backend).arg(version));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no contract step %s", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

// A registry of an earlier version with a row in every table, made as that
// version's program made it: its own contract scripts in one transaction.
void makeVersion(TestDb& t, int version)
{
    const bool embedded = t.backend() == TestDb::Backend::Sqlite;
    QString script = embedded ? "BEGIN IMMEDIATE;\n" : "BEGIN;\n";
    for (int v = 1; v <= version; ++v)
        script += shipped(embedded ? "sqlite" : "postgresql", v) + "\n";
    t.exec(script + "COMMIT;");
    t.exec(R"(
INSERT INTO "TipK" ("NameTK") VALUES ('Седан');
INSERT INTO "TipSS" ("NameTSS") VALUES ('Угон');
INSERT INTO "StrahovayaK" ("NameSK") VALUES ('Надёжная');
INSERT INTO "Model" ("NameMod", "GodMod", "ID_TK") SELECT 'Нива', '1977', "ID_TK" FROM "TipK";
INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT 'Лада', "ID_MOD" FROM "Model";
INSERT INTO "Cvet" ("NameC") VALUES ('Белый');
INSERT INTO "Avtovladelec" ("ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU")
  VALUES ('av1', 'Иванов Иван', 'Тверская, 1', '123-45-67', '2001-02-03', '2005-06-07', 'B');
INSERT INTO "Avtomobil" ("ID_AM", "God", "DataAM", "Gosnomer", "ID_M", "ID_C", "ID_AV")
  SELECT 'am1', '2010', '2011-01-01', 'А001АА', "ID_M", (SELECT "ID_C" FROM "Cvet"), 'av1' FROM "Marka";
INSERT INTO "Strahovka" ("ID_S", "ID_SK", "DataS", "ID_AM")
  SELECT 's1', "ID_SK", '2012-03-04', 'am1' FROM "StrahovayaK";
INSERT INTO "StrahovoyS" ("ID_SS", "ID_TSS", "DataSS", "ID_S")
  SELECT 'ss1', "ID_TSS", '2013-05-06', 's1' FROM "TipSS";
)");
}

const char* const views[] = {"VAvtomobil", "VAvtovladelec", "VCvet", "VMarka", "VModel",
                             "VStrahovayaK", "VStrahovka", "VTipK", "VTipSS"};

// Every view's rows, as one text to compare.
QString content(TestDb& t)
{
    QString all;
    for (const char* view : views) {
        const QStringList columns = t.columns(QString("SELECT * FROM \"%1\"").arg(view));
        QStringList cells;
        for (const QString& c : columns)
            cells << QString("coalesce(CAST(\"%1\" AS text), '')").arg(c);
        const QString rows = t.backend() == TestDb::Backend::Sqlite
            ? QString("SELECT group_concat(%1, ';') FROM (SELECT %2 AS r FROM \"%3\")")
                  .arg("r", cells.join(" || '|' || "), view)
            : QString("SELECT string_agg(r, ';') FROM (SELECT %1 AS r FROM \"%2\") AS v")
                  .arg(cells.join(" || '|' || "), view);
        all += QString(view) + "=" + t.scalar(rows) + "\n";
    }
    return all;
}

// Every entry of the history, as one text to compare; none before version 5.
QString history(TestDb& t, int version)
{
    if (version < 5)
        return QString();
    const QString entry = "h.tbl || '|' || h.key || '|' || h.what || '|' || h.changes";
    return t.backend() == TestDb::Backend::Sqlite
        ? t.scalar("SELECT group_concat(e, ';') FROM (SELECT " + entry + " AS e FROM avto_history h ORDER BY h.id)")
        : t.scalar("SELECT string_agg(" + entry + "::text, ';' ORDER BY h.id) FROM avto_history h");
}

int userVersion(const QString& path)
{
    sqlite3* h = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(h, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return version;
}

// Everything in the registry's folder.
QStringList folder(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The registry as the second program is given it.
QString registryOf(const TestDb& t)
{
    return t.backend() == TestDb::Backend::Sqlite ? t.settings().sqlitePath
                                                  : QString::fromUtf8(t.settings().conninfo);
}

// Upgraded once, every row kept, and on SQLite one whole copy of version 1 beside it.
void verifyUpgradedOnce(TestDb& t, const QString& before)
{
    QCOMPARE(t.scalar("SELECT count(*) FROM avto_contract"), QString("1"));
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString::number(TDataModule2::contractVersion));
    QCOMPARE(t.scalar("SELECT count(*) FROM avto_revision"), QString("1"));
    QCOMPARE(content(t), before);
    if (t.backend() == TestDb::Backend::Sqlite) {
        const QString path = t.settings().sqlitePath;
        QCOMPARE(userVersion(path), TDataModule2::contractVersion);
        QCOMPARE(userVersion(path + ".v1.bak"), 1);
        QVERIFY(!QFile::exists(path + ".v1.bak.part"));
    }
}

} // namespace

class tst_Upgrade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void earlierVersionIsUpgradedKeepingEveryRow_data();
    void earlierVersionIsUpgradedKeepingEveryRow();
    void upgradedRegistryTracksChanges_data() { fromVersions(); }
    void upgradedRegistryTracksChanges();
    void failingStepLeavesRegistryAsItWas_data();
    void failingStepLeavesRegistryAsItWas();
    void startsAtOnceUpgradeOnce();
    void programsStartingAtOnceUpgradeOnce();
    void readOnlyVersion1GetsNoCopy();
    void onlyTheOwnerUpgrades();

private:
    static void fromVersions();
};

void tst_Upgrade::fromVersions()
{
    QTest::addColumn<int>("from");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
    QTest::newRow("version 3") << 3;
    QTest::newRow("version 4") << 4;
    QTest::newRow("version 5") << 5;
}

void tst_Upgrade::earlierVersionIsUpgradedKeepingEveryRow_data()
{
    fromVersions();
}

void tst_Upgrade::earlierVersionIsUpgradedKeepingEveryRow()
{
    QFETCH(int, from);
    TestDb t(TestDb::currentBackend());
    makeVersion(t, from);
    const QString before = content(t);
    QVERIFY(before.contains("А001АА"));
    const QString revs = from == 1 ? "0" : t.scalar("SELECT max(rev) FROM \"Avtomobil\"");
    const QString entries = history(t, from);
    QCOMPARE(entries.isEmpty(), from < 5);
    {
        TDataModule2 m(t.settings());
        QVERIFY(!m.ADOAvto.created());
        m.ADOAvtomobil.open();
        QCOMPARE(m.ADOAvtomobil.recordCount(), 1);
        QCOMPARE(m.ADOAvtomobil.fieldByName("FIO").asString(), QString("Иванов Иван"));
    }
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString::number(TDataModule2::contractVersion));
    QCOMPARE(content(t), before);
    // The history starts with the upgrade to version 5: the rows there had
    // none; what it holds from then on is kept.
    QCOMPARE(history(t, TDataModule2::contractVersion), entries);
    // Rows that were there are older than any list read from now on.
    QCOMPARE(t.scalar("SELECT max(rev) FROM \"Avtomobil\""), revs);
    if (t.backend() == TestDb::Backend::Sqlite) {
        const QString path = t.settings().sqlitePath;
        QCOMPARE(userVersion(path), TDataModule2::contractVersion);
        const QString backup = path + QString(".v%1.bak").arg(from);
        QVERIFY(QFile::exists(backup));
        QVERIFY(!QFile::exists(backup + ".part"));
        QCOMPARE(userVersion(backup), from);
        TestDb copy(TestDb::Backend::Sqlite);
        QVERIFY(QFile::copy(backup, copy.settings().sqlitePath));
        QCOMPARE(content(copy), before);
    }
    // A second start finds nothing to do.
    TDataModule2 again(t.settings());
    QCOMPARE(content(t), before);
}

// The revision the registry gave the change `sql` made: on the server each
// transaction's own, taken without a shared counter.
QString revisionOf(TestDb& t, const QString& sql)
{
    if (t.backend() == TestDb::Backend::Postgres)
        return t.scalar(sql + "; SELECT avto_revision_now()");
    t.exec(sql);
    return t.scalar("SELECT rev FROM avto_revision");
}

void tst_Upgrade::upgradedRegistryTracksChanges()
{
    QFETCH(int, from);
    TestDb t(TestDb::currentBackend());
    makeVersion(t, from);
    const qint64 before = from == 1 ? 0 : t.scalar("SELECT max(rev) FROM \"Avtomobil\"").toLongLong();
    { TDataModule2 m(t.settings()); }
    // The registry has an identity of its own.
    QVERIFY(t.scalar("SELECT epoch FROM avto_revision") != "0");
    // Changes made by another tool, not through the program, come after
    // every revision given out before the upgrade.
    const qint64 renamed = revisionOf(t, "UPDATE \"Marka\" SET \"NameM\" = 'Лада Нива'").toLongLong();
    QCOMPARE(t.scalar("SELECT rev FROM \"Marka\"").toLongLong(), renamed);
    QVERIFY(renamed > before);
    const qint64 added = revisionOf(t, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Синий')").toLongLong();
    QVERIFY(added > renamed);
    QCOMPARE(t.scalar("SELECT rev FROM \"Cvet\" WHERE \"NameC\" = 'Синий'").toLongLong(), added);
    const QString deleted = revisionOf(t, "DELETE FROM \"StrahovoyS\"");
    QCOMPARE(t.scalar("SELECT key FROM avto_deleted WHERE tbl = 'StrahovoyS'"), QString("ss1"));
    QCOMPARE(t.scalar("SELECT rev FROM avto_deleted WHERE tbl = 'StrahovoyS'"), deleted);
    // Clearing the log says from when on it is complete again.
    QCOMPARE(t.scalar("SELECT logfrom FROM avto_revision"), revisionOf(t, "DELETE FROM avto_deleted"));
    // A changed key is logged as the old one gone.
    const QString rekeyed = revisionOf(t, "UPDATE \"Strahovka\" SET \"ID_S\" = 's2'");
    QCOMPARE(t.scalar("SELECT key FROM avto_deleted WHERE tbl = 'Strahovka'"), QString("s1"));
    QCOMPARE(t.scalar("SELECT rev FROM avto_deleted WHERE tbl = 'Strahovka'"), rekeyed);
    // A rev written by hand is the counter's all the same.
    QCOMPARE(t.scalar("SELECT rev FROM \"Strahovka\""),
             revisionOf(t, "UPDATE \"Strahovka\" SET \"DataS\" = '2012-03-05', rev = 0"));
    QVERIFY(!t.scalar("SELECT gone FROM avto_delta WHERE \"view\" = 'VAvtomobil'").isEmpty());
    if (t.backend() == TestDb::Backend::Postgres) {
        // So does a table emptied at once, which no row trigger sees.
        QCOMPARE(t.scalar("SELECT logfrom FROM avto_revision"), revisionOf(t, "TRUNCATE \"StrahovoyS\""));
        // Every table's TRUNCATE leaves its rows in the history.
        QCOMPARE(t.scalar("SELECT count(*) FROM pg_trigger WHERE tgname LIKE '%\\_history\\_truncate'"),
                 t.scalar("SELECT count(*) FROM pg_trigger WHERE tgname LIKE '%\\_history'"));
        // Writers take no lock in common.
        QCOMPARE(t.scalar("SELECT count(*) FROM pg_trigger WHERE tgname LIKE '%\\_revision'"), QString("0"));
        // Only the program's roles may connect, and none makes temporary tables.
        QCOMPARE(t.scalar("SELECT has_database_privilege('public', current_database(), 'CONNECT')::text || "
                          "has_database_privilege('public', current_database(), 'TEMPORARY')::text || "
                          "has_database_privilege('avto_reader', current_database(), 'CONNECT')::text"),
                 QString("falsefalsetrue"));
    }
}

// Steps that a foreign object can make fail on both backends.
void tst_Upgrade::failingStepLeavesRegistryAsItWas_data()
{
    QTest::addColumn<int>("from");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

void tst_Upgrade::failingStepLeavesRegistryAsItWas()
{
    QFETCH(int, from);
    TestDb t(TestDb::currentBackend());
    makeVersion(t, from);
    // Another tool's objects under a name the last step needs.
    if (from == 1) {
        t.exec("CREATE TABLE avto_delta (note text)");
        t.exec("INSERT INTO avto_delta (note) VALUES ('чужая')");
    } else {
        t.exec("ALTER TABLE avto_revision ADD COLUMN epoch text");
    }
    const QString before = content(t);
    try {
        TDataModule2 m(t.settings());
        QFAIL("an upgrade that failed was reported as done");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains("оставлена как была"), qPrintable(e.message()));
    }
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString::number(from));
    QCOMPARE(content(t), before);
    if (from == 1) {
        QCOMPARE(t.scalar("SELECT note FROM avto_delta"), QString("чужая"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, t.scalar("SELECT rev FROM \"Cvet\""));
        QVERIFY_THROWS_EXCEPTION(db::DbError, t.scalar("SELECT rev FROM avto_revision"));
    } else {
        QVERIFY_THROWS_EXCEPTION(db::DbError, t.scalar("SELECT gone FROM avto_delta"));
    }
    const bool embedded = t.backend() == TestDb::Backend::Sqlite;
    const QString backup = t.settings().sqlitePath + QString(".v%1.bak").arg(from);
    if (embedded) {
        QCOMPARE(userVersion(t.settings().sqlitePath), from);
        QVERIFY(QFile::exists(backup));
    }

    // With the obstacle gone the next start upgrades, and its copy replaces
    // the one the failed attempt left.
    t.exec(from == 1 ? "DROP TABLE avto_delta" : "ALTER TABLE avto_revision DROP COLUMN epoch");
    t.exec("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Синий')");
    const QString later = content(t);
    try {
        TDataModule2 m(t.settings());
    } catch (const db::DbError& e) {
        QFAIL(qPrintable("the next upgrade failed: " + e.message()));
    }
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString::number(TDataModule2::contractVersion));
    QCOMPARE(content(t), later);
    if (embedded) {
        TestDb copy(TestDb::Backend::Sqlite);
        QVERIFY(QFile::copy(backup, copy.settings().sqlitePath));
        QCOMPARE(content(copy), later);
    }
}

// Several starts on one version-1 registry at the same moment: each of them
// opens it, exactly one upgrades it, and every row is kept.
void tst_Upgrade::startsAtOnceUpgradeOnce()
{
    constexpr int starts = 3;
    for (int round = 0; round < 4; ++round) {
        TestDb t(TestDb::currentBackend());
        makeVersion(t, 1);
        const QString before = content(t);
        const QStringList results = startAtOnce(t.settings(), starts);
        QVERIFY2(results.count("upgraded") == 1 && results.count("opened") == starts - 1,
                 qPrintable(results.join(" | ")));
        verifyUpgradedOnce(t, before);
    }
}

// The same with whole programs, each in a process of its own.
void tst_Upgrade::programsStartingAtOnceUpgradeOnce()
{
    for (int round = 0; round < 3; ++round) {
        TestDb t(TestDb::currentBackend());
        makeVersion(t, 1);
        const QString before = content(t);
        std::vector<std::unique_ptr<Peer>> programs;
        for (int i = 0; i < 3; ++i)
            programs.push_back(std::make_unique<Peer>(registryOf(t)));
        for (auto& p : programs)
            QCOMPARE(p->nextLine(30000), QString("started"));
        programs.clear();
        verifyUpgradedOnce(t, before);
    }
}

// A version-1 file the clerk may not change is refused at every start, and
// nothing is written beside it.
void tst_Upgrade::readOnlyVersion1GetsNoCopy()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file's permissions");
    TestDb t(TestDb::Backend::Sqlite);
    makeVersion(t, 1);
    const QString path = t.settings().sqlitePath;
    const QString before = content(t);
    const QStringList files = folder(path);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    for (int start = 0; start < 2; ++start) {
        OrdinaryUser clerk;
        try {
            TDataModule2 m(t.settings());
            QFAIL("a read-only registry was upgraded");
        } catch (const db::DbError& e) {
            QCOMPARE(e.reason(), db::Reason::ReadOnly);
            QVERIFY2(e.message().contains("оставлена как была"), qPrintable(e.message()));
        }
        QCOMPARE(folder(path), files);
    }
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QCOMPARE(userVersion(path), 1);
    QCOMPARE(content(t), before);
}

// On the server the upgrade is the owner's: another login's start is
// refused, saying so, and changes nothing; the owner's start then sets up
// the roles, and a reader's login reads the lists.
void tst_Upgrade::onlyTheOwnerUpgrades()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("the embedded file has no owner but its file's");
    TestLogins logins;
    TestDb t(TestDb::Backend::Postgres);
    makeVersion(t, 4);
    const QString before = content(t);
    const QString other = logins.make({});
    // One that may read the version, as an administrator may have let it.
    t.exec("GRANT SELECT ON avto_contract TO " + other);
    try {
        TDataModule2 m(logins.as(t, other));
        QFAIL("a login that owns nothing upgraded the registry");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::NoRight);
        QVERIFY2(e.message().contains("только её владелец") && e.message().contains("оставлена как была"),
                 qPrintable(e.message()));
    }
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString("4"));
    QCOMPARE(t.scalar("SELECT to_regclass('avto_history') IS NULL"), QString("t"));
    QCOMPARE(content(t), before);

    { TDataModule2 owner(t.settings()); }
    TDataModule2 reader(logins.as(t, logins.make("avto_reader")));
    reader.ADOAvtomobil.open();
    QCOMPARE(reader.ADOAvtomobil.recordCount(), 1);
    QCOMPARE(t.scalar("SELECT count(*) FROM avto_history"), QString("0"));
}

QTEST_GUILESS_MAIN(tst_Upgrade)
#include "tst_upgrade.moc"
