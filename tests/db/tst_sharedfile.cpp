// The embedded registry shared with other programs: another process reading
// the file, a second copy of the data layer writing in turns, a copy killed
// in the middle of its saves, and first starts at the same moment. Every save
// reported as done must be in the file for a fresh reader afterwards.
#include "dberror.h"
#include "peer.h"
#include "registry.h"
#include "startsatonce.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QTest>
#include <sqlite3.h>
#include <thread>

namespace {

QString countOf(const QString& name)
{
    QString quoted = name;
    quoted.replace('\'', "''");
    return QStringLiteral("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '%1'").arg(quoted);
}

// Every name is in the file exactly once for a new reader in another process,
// and the file is sound.
void verifyAllKept(const QString& path, const QStringList& names)
{
    for (const QString& name : names)
        QVERIFY2(sqliteTool(path, countOf(name)) == "1", qPrintable("lost: " + name));
    QCOMPARE(sqliteTool(path, "PRAGMA integrity_check"), QString("ok"));
}

} // namespace

class tst_SharedFile : public QObject {
    Q_OBJECT
private slots:
    void otherProgramsBetweenSaves_data();
    void otherProgramsBetweenSaves();
    void killedInTheMiddleOfSaves();
    void firstStartsAtOnce();
    void firstStartsOfProgramsAtOnce();
    void journalSwitchWaitsForAWriter();
};

void tst_SharedFile::otherProgramsBetweenSaves_data()
{
    QTest::addColumn<bool>("toolReads");    // the sqlite3 tool opens, reads and closes the file
    QTest::addColumn<bool>("peerWrites");   // a second data layer saves and reloads in turns
    QTest::newRow("sqlite3 tool reads between saves") << true << false;
    QTest::newRow("second program writes in turns") << false << true;
    QTest::newRow("both") << true << true;
}

void tst_SharedFile::otherProgramsBetweenSaves()
{
    QFETCH(bool, toolReads);
    QFETCH(bool, peerWrites);
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    TestModule m(t);
    const int starters = m->ADOCvet.recordCount();
    std::unique_ptr<Peer> peer;
    if (peerWrites) {
        peer = std::make_unique<Peer>(path);
        QCOMPARE(peer->nextLine(30000), QString("started"));
    }

    QStringList saved;
    for (int round = 1; round <= 5; ++round) {
        const QString mine = QStringLiteral("Программа %1").arg(round);
        try {
            callProc(*m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", mine}});
            saved << mine;
            QCOMPARE(reloadAll(*m), starters + saved.size());
        } catch (const db::DbError& e) {
            QFAIL(qPrintable(QString("round %1: %2").arg(round).arg(e.message())));
        }
        if (toolReads)
            QCOMPARE(sqliteTool(path, "SELECT count(*) FROM \"VCvet\"").toInt(), starters + saved.size());
        if (peerWrites) {
            const QString theirs = QStringLiteral("Сосед %1").arg(round);
            QCOMPARE(peer->ask("save " + theirs), "done " + theirs);
            saved << theirs;
            QCOMPARE(peer->ask("reload"), QString("rows %1").arg(starters + saved.size()));
        }
        if (toolReads)
            QCOMPARE(sqliteTool(path, "SELECT count(*) FROM \"VCvet\"").toInt(), starters + saved.size());
        try {
            QCOMPARE(reloadAll(*m), starters + saved.size());
        } catch (const db::DbError& e) {
            QFAIL(qPrintable(QString("reload in round %1: %2").arg(round).arg(e.message())));
        }
        // While both programs still run, the file already holds every save.
        verifyAllKept(path, saved);
    }
    peer.reset();
    m.reset();
    verifyAllKept(path, saved);
    TestModule again(t);
    QCOMPARE(again->ADOCvet.recordCount(), starters + saved.size());
}

// A copy of the program killed with SIGKILL between or inside its commits:
// what it was told is saved is there, and the file is sound and opens again.
void tst_SharedFile::killedInTheMiddleOfSaves()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    { TestModule m(t, Datasets::Closed); }
    Peer peer(path);
    QCOMPARE(peer.nextLine(30000), QString("started"));
    peer.send("loop Сохранение-");
    QStringList lines;
    while (lines.size() < 60) {
        const QString line = peer.nextLine(30000);
        QVERIFY2(!line.isEmpty(), "the saving program stopped answering");
        QVERIFY2(!line.startsWith("failed"), qPrintable(line));
        lines << line;
        // Another program looks in now and then.
        if (lines.size() % 20 == 0)
            QVERIFY(sqliteTool(path, "SELECT count(*) FROM \"Cvet\"").toInt() > 0);
    }
    lines << peer.kill();
    QStringList saved;
    for (const QString& line : lines)
        if (line.startsWith("done "))
            saved << line.mid(5);
    QVERIFY(saved.size() >= 40);
    verifyAllKept(path, saved);
    TestModule m(t);
    for (const QString& name : saved)
        QCOMPARE(t.scalar(countOf(name)), QString("1"));
}

// Several programs start on the same new file at the same moment: each of them
// opens it, and the contract and the starter lists are there exactly once.
void tst_SharedFile::firstStartsAtOnce()
{
    constexpr int starts = 4;
    for (int round = 0; round < 5; ++round) {
        TestDb t(TestDb::Backend::Sqlite);
        const QStringList results = startAtOnce(t.settings(), starts);
        QVERIFY2(results.count("created") == 1 && results.count("opened") == starts - 1,
                 qPrintable(results.join(" | ")));
        QCOMPARE(t.scalar("SELECT count(*) FROM avto_contract"), QString("1"));
        QCOMPARE(t.scalar("SELECT count(*) FROM \"TipK\" WHERE \"NameTK\" = (SELECT min(\"NameTK\") FROM \"TipK\")"),
                 QString("1"));
    }
}

// The same with whole programs, each starting on the new file at once.
void tst_SharedFile::firstStartsOfProgramsAtOnce()
{
    for (int round = 0; round < 3; ++round) {
        TestDb t(TestDb::Backend::Sqlite);
        std::vector<std::unique_ptr<Peer>> programs;
        for (int i = 0; i < 3; ++i)
            programs.push_back(std::make_unique<Peer>(t.settings().sqlitePath));
        for (auto& p : programs)
            QCOMPARE(p->nextLine(30000), QString("started"));
        programs.clear();
        QCOMPARE(t.scalar("SELECT count(*) FROM avto_contract"), QString("1"));
        QCOMPARE(t.scalar("SELECT count(*) FROM \"TipK\" WHERE \"NameTK\" = (SELECT min(\"NameTK\") FROM \"TipK\")"),
                 QString("1"));
    }
}

// A file still in the old journal, its write lock held by another program for
// a moment: the start waits to switch the journal instead of failing.
void tst_SharedFile::journalSwitchWaitsForAWriter()
{
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    { TestModule m(t, Datasets::Closed); }
    t.exec("PRAGMA journal_mode = DELETE");
    QCOMPARE(t.scalar("PRAGMA journal_mode"), QString("delete"));

    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread holder([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    QString failure;
    try {
        TDataModule2 m(t.settings());
    } catch (const db::DbError& e) {
        failure = e.message();
    }
    holder.join();
    sqlite3_close(other);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(t.scalar("PRAGMA journal_mode"), QString("wal"));
}

QTEST_GUILESS_MAIN(tst_SharedFile)
#include "tst_sharedfile.moc"
