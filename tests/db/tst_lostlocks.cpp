// The process's locks on the embedded registry dropped behind SQLite's back
// (a descriptor of the file opened and closed, as a file dialog guessing the
// file's type does), and another program that then writes and closes takes
// itself for the last user: it puts the journal into the file and removes
// it. The next save is refused rather than committed into the removed
// journal, nothing is lost from the file, the program opens again and the
// save after it is in the file; the orphaned journal is never put into the
// file over what others saved meanwhile; the change watch tells it.
#include "dberror.h"
#include "liverefresh.h"
#include "peer.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QString countOf(const QString& name)
{
    return QStringLiteral("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '%1'").arg(name);
}

void saveColour(TDataModule2& m, const QString& name)
{
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
}

// What a file dialog's type guess does to each file of the folder it shows.
void openAndClose(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY2(fd >= 0, qPrintable(path));
    ::close(fd);
}

void dropLocks(const QString& path, bool byTypeGuess = false)
{
    for (const char* suffix : {"", "-wal", "-shm"}) {
        if (byTypeGuess)
            (void)QMimeDatabase().mimeTypeForFile(path + QLatin1String(suffix));
        else
            openAndClose(path + QLatin1String(suffix));
    }
}

// Another program saves a colour through the program's data layer and ends.
void otherProgramSaves(const QString& path, const QString& name)
{
    Peer peer(path);
    QCOMPARE(peer.nextLine(30000), QString("started"));
    QCOMPARE(peer.ask("save " + name), "done " + name);
}

} // namespace

class tst_LostLocks : public QObject {
    Q_OBJECT
private slots:
    void saveRefusedAndOpenedAgain_data();
    void saveRefusedAndOpenedAgain();
    void orphanNeverPutIntoTheFile_data();
    void orphanNeverPutIntoTheFile();
    void watchTellsIt();
    void savesBesideOthersTakingLocks();
    void followedListsLetTheSaveOpenAgain();
};

void tst_LostLocks::saveRefusedAndOpenedAgain_data()
{
    QTest::addColumn<bool>("otherProgram");   // another program writes and closes after the loss
    QTest::addColumn<bool>("typeGuess");      // Qt's guess of each file's type, otherwise open() and close()
    QTest::newRow("another program removes the journal") << true << false;
    QTest::newRow("the same after a type guess") << true << true;
    QTest::newRow("locks dropped, no one else") << false << false;
}

void tst_LostLocks::saveRefusedAndOpenedAgain()
{
    QFETCH(bool, otherProgram);
    QFETCH(bool, typeGuess);
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    TestModule m(t);
    saveColour(*m, "Прежний");

    dropLocks(path, typeGuess);
    if (otherProgram) {
        otherProgramSaves(path, "Сосед");
        // As the tester saw it: the journal is gone from the folder.
        QVERIFY(!QFile::exists(path + "-wal"));
    }
    try {
        saveColour(*m, "Новый");
        QFAIL("saved into a journal that is not the file's");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::LocksLost);
    }
    QVERIFY(!m->ADOAvto.inTransaction());
    QVERIFY(m->ADOAvto.connected());
    QCOMPARE(sqliteTool(path, countOf("Новый")), QString("0"));

    saveColour(*m, "После");
    // Another program sees it while this one still runs, and all before it.
    QCOMPARE(sqliteTool(path, countOf("После")), QString("1"));
    QCOMPARE(sqliteTool(path, countOf("Прежний")), QString("1"));
    if (otherProgram)
        QCOMPARE(sqliteTool(path, countOf("Сосед")), QString("1"));
    QCOMPARE(reloadAll(*m), t.scalar("SELECT count(*) FROM \"Cvet\"").toInt());
    m.reset();
    QCOMPARE(sqliteTool(path, countOf("После")), QString("1"));
    QCOMPARE(sqliteTool(path, countOf("Новый")), QString("0"));
    QCOMPARE(sqliteTool(path, "PRAGMA integrity_check"), QString("ok"));
}

void tst_LostLocks::orphanNeverPutIntoTheFile_data()
{
    QTest::addColumn<bool>("save");   // the program saves next, otherwise it closes
    QTest::newRow("then a save") << true;
    QTest::newRow("then the program closes") << false;
}

// An orphaned journal made on purpose: a commit through another connection of
// this process, opened beside the program's before the loss, after another
// program removed the journal (what the program's own saves did before they
// were checked). A third program then saves into the file. Whatever the
// program does next, the orphan stays out of the file.
void tst_LostLocks::orphanNeverPutIntoTheFile()
{
    QFETCH(bool, save);
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    TestModule m(t);
    saveColour(*m, "Прежний");
    sqlite3* stale = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &stale), SQLITE_OK);
    QCOMPARE(sqlite3_exec(stale, "SELECT count(*) FROM \"Cvet\"", nullptr, nullptr, nullptr), SQLITE_OK);
    dropLocks(path);
    otherProgramSaves(path, "Сосед");
    QVERIFY(!QFile::exists(path + "-wal"));

    QCOMPARE(sqlite3_exec(stale, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Сирота')", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(stale);
    sqliteTool(path, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Третий')");
    QCOMPARE(sqliteTool(path, countOf("Третий")), QString("1"));

    if (save) {
        QVERIFY_THROWS_EXCEPTION(db::DbError, saveColour(*m, "Новый"));
        saveColour(*m, "После");
    }
    m.reset();
    QCOMPARE(sqliteTool(path, countOf("Третий")), QString("1"));
    QCOMPARE(sqliteTool(path, countOf("Сосед")), QString("1"));
    QCOMPARE(sqliteTool(path, countOf("Сирота")), QString("0"));
    QCOMPARE(sqliteTool(path, countOf("После")), QString(save ? "1" : "0"));
    QCOMPARE(sqliteTool(path, "PRAGMA integrity_check"), QString("ok"));
}

// The watch finds it before the clerk saves, and once the program has
// opened again it says the locks are held again.
void tst_LostLocks::watchTellsIt()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    TestModule m(t);
    QSignalSpy told(m.get(), &TDataModule2::registryLocksLost);
    m->followChanges();
    QTest::qWait(100);
    QVERIFY(told.isEmpty());
    dropLocks(path);
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
    QCOMPARE(told.at(0).at(0).toBool(), true);

    QVERIFY_THROWS_EXCEPTION(db::DbError, saveColour(*m, "Новый"));
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 2, 10000);
    QCOMPARE(told.at(1).at(0).toBool(), false);
    saveColour(*m, "После");
    QCOMPARE(sqliteTool(path, countOf("После")), QString("1"));
}

// Other programs taking and dropping many locks meanwhile (a busy machine):
// every save still finds its own, though /proc/locks, walked a page at a
// time, may then leave a line out of one reading.
void tst_LostLocks::savesBesideOthersTakingLocks()
{
    TestDb t(TestDb::Backend::Sqlite);
    TestModule m(t);
    QTemporaryDir scratch;
    const QString python = qEnvironmentVariable("AVTO_PYTHON", QStringLiteral("/usr/bin/python3"));
    QProcess churn;
    churn.start(python, {QStringLiteral("-c"), QStringLiteral(R"(
import fcntl, sys, time
f = open(sys.argv[1], 'w+')
end = time.time() + 60
print('started', flush=True)
while time.time() < end:
    for i in range(300): fcntl.lockf(f, fcntl.LOCK_EX, 1, 2 * i)
    for i in range(300): fcntl.lockf(f, fcntl.LOCK_UN, 1, 2 * i)
)"),
                         scratch.filePath(QStringLiteral("locks"))});
    QVERIFY(churn.waitForReadyRead(10000));
    int refused = 0;
    QString why;
    for (int i = 0; i < 300; ++i) {
        try {
            saveColour(*m, QStringLiteral("Цвет %1").arg(i));
        } catch (const db::DbError& e) {
            ++refused;
            why = e.message();
        }
    }
    churn.kill();
    churn.waitForFinished();
    QVERIFY2(refused == 0, qPrintable(QStringLiteral("%1 saves refused: %2").arg(refused).arg(why)));
}

// Lists that follow others' changes keep a reader open on the file between
// their reads: once the locks are lost it lets go too, so that the refused
// save opens the registry again at once and the save after it is in the
// file, the event loop not run in between.
void tst_LostLocks::followedListsLetTheSaveOpenAgain()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    TestModule m(t);
    LiveRefresh* live = m->followChanges();
    sqliteTool(path, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Замечен')");
    QTRY_VERIFY_WITH_TIMEOUT(live->readersMade() == 1 && !live->reading(), 10000);

    dropLocks(path);
    otherProgramSaves(path, "Другой");
    QVERIFY_THROWS_EXCEPTION(db::DbError, saveColour(*m, "Отказано"));
    saveColour(*m, "После");
    QCOMPARE(sqliteTool(path, countOf("После")), QString("1"));
    QCOMPARE(sqliteTool(path, countOf("Другой")), QString("1"));
}

QTEST_GUILESS_MAIN(tst_LostLocks)
#include "tst_lostlocks.moc"
