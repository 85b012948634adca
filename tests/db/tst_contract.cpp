// The database contract: what the views deliver, and how a database is
// created, recognised or refused.
#include "dberror.h"
#include "moduledefs.h"
#include "registry.h"
#include "sqlitedriver.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class tst_Contract : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void viewsDeliverTheFields();
    void newDatabaseGetsContractAndStarterLists();
    void secondOpenKeepsData();
    void foreignDatabaseRefusedUntouched();
    void newerContractRefused();
    void notSqliteFileRefusedUntouched();
    void passwordNeverInMessages();
};

// Every view has exactly the dataset's columns, and every value reads as its
// field's class.
void tst_Contract::viewsDeliverTheFields()
{
    TestDb t(TestDb::currentBackend());
    TestModule m(t, Datasets::Closed);
    makeRegistry(*m, t);
    for (const moduledefs::TableDef& def : moduledefs::tables) {
        QStringList expected;
        for (const db::FieldDef& f : def.fields)
            expected << QString::fromLatin1(f.fieldName);
        const QString view = QString::fromLatin1(def.view);
        QCOMPARE(t.columns("SELECT * FROM \"" + view + "\""), expected);

        db::Dataset* d = m->dataset(QString::fromLatin1(def.component));
        d->setActive(true);
        QVERIFY2(d->recordCount() > 0, def.view);
        for (const auto& f : d->fields()) {
            QVERIFY2(!f->isNull(), qPrintable(view + "." + f->fieldName()));
            switch (f->fieldClass()) {
            case db::FieldClass::DateTime:
                QVERIFY(f->asDateTime().isValid());
                QCOMPARE(f->asDateTime().time(), QTime(0, 0));
                break;
            case db::FieldClass::Integer:
            case db::FieldClass::AutoInc:
                QVERIFY(f->asInteger() > 0);
                break;
            case db::FieldClass::String:
                QVERIFY(!f->asString().isEmpty());
                break;
            }
        }
        if (t.backend() == TestDb::Backend::Sqlite) {
            // Dynamic typing would let a text date or an integer in text slip through.
            for (const db::FieldDef& f : def.fields) {
                const QString want = f.fieldClass == db::FieldClass::Integer || f.fieldClass == db::FieldClass::AutoInc
                    ? "integer" : "text";
                QCOMPARE(t.scalar(QString("SELECT group_concat(DISTINCT typeof(\"%1\")) FROM \"%2\"")
                                      .arg(QString::fromLatin1(f.fieldName), view)),
                         want);
            }
        }
    }
}

void tst_Contract::newDatabaseGetsContractAndStarterLists()
{
    TestDb t(TestDb::currentBackend());
    auto m = std::make_unique<TDataModule2>(t.settings());
    QVERIFY(m->ADOAvto.created());
    for (db::TableDataset* d : m->tableDatasets())
        d->setActive(true);
    QCOMPARE(t.scalar("SELECT version FROM avto_contract"), QString::number(TDataModule2::contractVersion));
    const bool embedded = t.backend() == TestDb::Backend::Sqlite;
    // Only a new embedded database starts with the reference lists.
    QCOMPARE(m->ADOCvet.recordCount() > 0, embedded);
    QCOMPARE(m->ADOTipK.recordCount() > 0, embedded);
    QCOMPARE(m->ADOTipSS.recordCount() > 0, embedded);
    QCOMPARE(m->ADOAvtomobil.recordCount() + m->ADOAvtovladelec.recordCount() + m->ADOMarka.recordCount()
                 + m->ADOModel.recordCount() + m->ADOStrahovayaK.recordCount() + m->ADOStrahovka.recordCount(),
             0);
    if (embedded) {
        QCOMPARE(t.scalar("PRAGMA journal_mode"), QString("wal"));
        QCOMPARE(t.scalar("PRAGMA application_id").toInt(), db::SqliteDriver::applicationId);
    }
}

void tst_Contract::secondOpenKeepsData()
{
    TestDb t(TestDb::currentBackend());
    {
        TestModule m(t);
        callProc(*m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Вторая"}});
    }
    TestModule m(t);
    QVERIFY(!m->ADOAvto.created());
    QCOMPARE(m->ADOStrahovayaK.recordCount(), 1);
    QCOMPARE(m->ADOStrahovayaK.fieldByName("NameSK").asString(), QString("Вторая"));
}

void tst_Contract::foreignDatabaseRefusedUntouched()
{
    TestDb t(TestDb::currentBackend());
    t.exec("CREATE TABLE clients(id integer PRIMARY KEY, name text)");
    t.exec("INSERT INTO clients(id, name) VALUES (1, 'x')");
    const QByteArray before = t.backend() == TestDb::Backend::Sqlite ? fileDigest(t.settings().sqlitePath) : QByteArray();
    try {
        TDataModule2 m(t.settings());
        QFAIL("a foreign database was accepted");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains("чужие"), qPrintable(e.message()));
    }
    QCOMPARE(t.columns("SELECT * FROM clients"), QStringList({"id", "name"}));
    QVERIFY_THROWS_EXCEPTION(db::DbError, t.scalar("SELECT count(*) FROM \"Cvet\""));
    if (t.backend() == TestDb::Backend::Sqlite)
        QCOMPARE(fileDigest(t.settings().sqlitePath), before);
}

void tst_Contract::newerContractRefused()
{
    TestDb t(TestDb::currentBackend());
    { TestModule m(t, Datasets::Closed); }
    const QString newer = QString::number(TDataModule2::contractVersion + 1);
    if (t.backend() == TestDb::Backend::Sqlite)
        t.exec("PRAGMA user_version = " + newer);
    else
        t.exec("UPDATE avto_contract SET version = " + newer);
    try {
        TDataModule2 m(t.settings());
        QFAIL("a newer database was accepted");
    } catch (const db::DbError& e) {
        QVERIFY2(e.message().contains("новой версией"), qPrintable(e.message()));
    }
}

void tst_Contract::notSqliteFileRefusedUntouched()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file is a SQLite matter");
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Это не база данных, а записка длиной больше ста байт. ");
        f.write(QByteArray(200, 'x'));
    }
    const QByteArray before = fileDigest(path);
    QVERIFY_THROWS_EXCEPTION(db::DbError, TDataModule2(db::ConnectionSettings::sqlite(path)));
    QCOMPARE(fileDigest(path), before);
    QVERIFY(!QFile::exists(path + "-wal"));
    QVERIFY(!QFile::exists(path + "-journal"));
}

void tst_Contract::passwordNeverInMessages()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("a password is a server matter");
    const auto settings = db::ConnectionSettings::fromSetting(
        "postgresql://nobody:s3cr3t-Pa55@127.0.0.1:1/Avto?connect_timeout=2");
    QVERIFY(!settings.describe().contains("s3cr3t"));
    try {
        TDataModule2 m(settings);
        QFAIL("connected to nothing");
    } catch (const db::DbError& e) {
        QVERIFY(!e.message().contains("s3cr3t"));
    }
}

QTEST_GUILESS_MAIN(tst_Contract)
#include "tst_contract.moc"
