// Writes that cannot be done: a read-only registry, a full disk, another
// program holding the write lock, a COMMIT the database refuses. Each save
// fails, the database is as it was, and the program goes on.
#include "dberror.h"
#include "ordinaryuser.h"
#include "peer.h"
#include "registry.h"
#include "smalldisk.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The colours' names in key order, as a fresh reader in another program sees them.
QString coloursOnFile(const QString& path)
{
    return sqliteTool(path, "SELECT group_concat(\"NameC\", '|') FROM (SELECT \"NameC\" FROM \"Cvet\" ORDER BY \"ID_C\")");
}

void saveColour(TDataModule2& m, const QString& name)
{
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
}

// A save that must fail for `why`: no transaction is left open, and the
// windows read the same rows again.
void verifySaveFails(TDataModule2& m, const QString& name, db::Reason why, int rows)
{
    try {
        saveColour(m, name);
        QFAIL(qPrintable("saved: " + name));
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), why);
    }
    QVERIFY(!m.ADOAvto.inTransaction());
    QCOMPARE(reloadAll(m), rows);
}

// Puts a file's or folder's mode back when the test ends, however it ends.
struct ModeBack {
    QString path;
    mode_t mode;
    ~ModeBack() { chmod(QFile::encodeName(path).constData(), mode); }
};

const char commitFaultSqlite[] = R"(
CREATE TABLE test_parent (id INTEGER PRIMARY KEY);
CREATE TABLE test_child (ref INTEGER REFERENCES test_parent (id) DEFERRABLE INITIALLY DEFERRED);
CREATE TRIGGER test_commit_fault AFTER INSERT ON "Cvet" WHEN NEW."NameC" = 'Сбой при фиксации'
BEGIN INSERT INTO test_child (ref) VALUES (-1); END;
)";

const char commitFaultPostgres[] = R"(
CREATE TABLE test_parent (id integer PRIMARY KEY);
CREATE TABLE test_child (ref integer REFERENCES test_parent (id) DEFERRABLE INITIALLY DEFERRED);
CREATE FUNCTION test_commit_fault() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF NEW."NameC" = 'Сбой при фиксации' THEN INSERT INTO public.test_child (ref) VALUES (-1); END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER test_commit_fault AFTER INSERT ON "Cvet" FOR EACH ROW EXECUTE FUNCTION test_commit_fault();
)";

} // namespace

class tst_WriteFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void readOnlyRegistry_data();
    void readOnlyRegistry();
    void diskFull();
    void writeLockHeldByAnotherProgram();
    void commitRefused();
};

void tst_WriteFaults::readOnlyRegistry_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("ownerWorking");   // the file's owner has it open and has saved into its -wal
    QTest::newRow("read-only file") << 0444 << 0755 << false;
    QTest::newRow("read-only folder") << 0644 << 0555 << false;
    QTest::newRow("read-only file while its owner works in it") << 0444 << 0755 << true;
}

// Opens for reading, says so, refuses every save, and leaves the folder as it
// found it: no -wal or -shm of its own behind.
void tst_WriteFaults::readOnlyRegistry()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file is a SQLite matter");
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(bool, ownerWorking);
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    const QString folder = QFileInfo(path).absolutePath();
    QStringList expected{"До запрета"};
    {
        TestModule m(t, Datasets::Closed);
        saveColour(*m, expected[0]);
    }
    std::unique_ptr<Peer> owner;
    if (ownerWorking) {
        owner = std::make_unique<Peer>(path);
        QCOMPARE(owner->nextLine(30000), QString("started"));
        QCOMPARE(owner->ask("save Владелец"), QString("done Владелец"));
        expected << "Владелец";
        QVERIFY(QFile::exists(path + "-wal"));
    }
    ModeBack fileBack{path, 0644}, folderBack{folder, 0700};
    QCOMPARE(chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const QStringList filesBefore = filesIn(folder);
    const QByteArray before = fileDigest(path);
    {
        OrdinaryUser clerk;
        TestModule m(t);
        QVERIFY(m->ADOAvto.readOnly());
        QStringList names;
        for (m->ADOCvet.first(); !m->ADOCvet.eof(); m->ADOCvet.next())
            names << m->ADOCvet.fieldByName("NameC").asString();
        for (const QString& name : expected)
            QVERIFY2(names.contains(name), qPrintable(name));
        verifySaveFails(*m, "После запрета", db::Reason::ReadOnly, m->ADOCvet.recordCount());
    }
    QCOMPARE(filesIn(folder), filesBefore);
    QCOMPARE(fileDigest(path), before);
    if (owner) {
        // The owner goes on saving beside the reader that has gone.
        QCOMPARE(owner->ask("save Владелец 2"), QString("done Владелец 2"));
        owner.reset();
        QCOMPARE(sqliteTool(path, "SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" LIKE 'Владелец%'"), QString("2"));
    }
}

// The disk fills up under a save: it fails as a full disk, nothing of it is
// kept, reading goes on, and once there is room again saves work.
void tst_WriteFaults::diskFull()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file is a SQLite matter");
    QTemporaryDir dir;
    SmallDisk disk(dir.path(), "2m");
    if (!disk.mounted)
        QSKIP("a small disk of its own needs the right to mount a tmpfs (root)");
    const QString path = dir.filePath("Avto.sqlite");
    TestModule m(db::ConnectionSettings::sqlite(path));
    saveColour(*m, "Перед заполнением");
    const int rows = reloadAll(*m);
    const QString before = coloursOnFile(path);
    QVERIFY(fillDisk(dir.filePath("filler")) >= 0);

    for (int i = 0; i < 20 && !QTest::currentTestFailed(); ++i)
        verifySaveFails(*m, QStringLiteral("На полный диск %1 ").arg(i) + QString(30, QChar(u'ж')),
                        db::Reason::DiskFull, rows);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(coloursOnFile(path), before);

    QVERIFY(QFile::remove(dir.filePath("filler")));
    saveColour(*m, "Место есть");
    QCOMPARE(reloadAll(*m), rows + 1);
    m.reset();
    QCOMPARE(coloursOnFile(path), before + "|Место есть");
    QCOMPARE(sqliteTool(path, "PRAGMA integrity_check"), QString("ok"));
}

// Another program keeps the write lock longer than a save waits: the save
// fails as busy with nothing kept, and once the lock is gone the next works.
void tst_WriteFaults::writeLockHeldByAnotherProgram()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("the server's own locks wait without a bound of ours");
    TestDb t(TestDb::Backend::Sqlite);
    db::ConnectionSettings settings = t.settings();
    settings.lockTimeoutMs = 200;
    TestModule m(settings);
    const int rows = m->ADOCvet.recordCount();

    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(settings.sqlitePath).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Чужая')", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    verifySaveFails(*m, "Моя", db::Reason::Busy, rows);
    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    saveColour(*m, "Моя вторая");
    QCOMPARE(reloadAll(*m), rows + 1);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" IN ('Моя', 'Чужая')"), QString("0"));
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Моя вторая'"), QString("1"));
}

// The procedure succeeds and the COMMIT itself is refused (a deferred
// constraint): the failure is reported, the transaction stays open for the
// caller's rollback, nothing is kept, and the next transaction begins.
void tst_WriteFaults::commitRefused()
{
    TestDb t(TestDb::currentBackend());
    { TestModule m(t, Datasets::Closed); }
    t.exec(QString::fromUtf8(t.backend() == TestDb::Backend::Sqlite ? commitFaultSqlite : commitFaultPostgres));
    TestModule m(t);
    const int rows = m->ADOCvet.recordCount();

    m->ADOAvto.beginTrans();
    m->SPInsEdit_Cvet.paramByName("@ID_C").setValue(0);
    m->SPInsEdit_Cvet.paramByName("@NameC").setValue("Сбой при фиксации");
    m->SPInsEdit_Cvet.execProc();
    QVERIFY_THROWS_EXCEPTION(db::DbError, m->ADOAvto.commitTrans());
    QVERIFY(m->ADOAvto.inTransaction());
    m->ADOAvto.rollbackTrans();
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Сбой при фиксации'"), QString("0"));
    QCOMPARE(t.scalar("SELECT count(*) FROM test_child"), QString("0"));

    saveColour(*m, "После сбоя");
    QCOMPARE(reloadAll(*m), rows + 1);
    QCOMPARE(t.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'После сбоя'"), QString("1"));
}

QTEST_GUILESS_MAIN(tst_WriteFaults)
#include "tst_writefaults.moc"
