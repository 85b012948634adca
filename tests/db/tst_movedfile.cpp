// The embedded registry's file removed, moved away or replaced by another
// copy while the program has it open: a save is refused rather than written
// into a file no one can find, a reload is refused rather than read from
// another file (or from a new empty one it would make), and nothing new
// appears in the folder. The same when it goes between the save's write lock
// and its commit: neither the file taken away nor the path gets the change.
#include "dberror.h"
#include "peer.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cstdio>

namespace {

enum class Fate { Removed, Moved, Replaced };
enum class When { BeforeSave, InsideSave, BeforeReload };

QString countOf(const QString& name)
{
    return QStringLiteral("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '%1'").arg(name);
}

void saveColour(TDataModule2& m, const QString& name)
{
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
}

// Everything in the folder, to see that nothing was made there.
QStringList folder(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class tst_MovedFile : public QObject {
    Q_OBJECT
private slots:
    void refusedWhenTheFileIsGone_data();
    void refusedWhenTheFileIsGone();
};

void tst_MovedFile::refusedWhenTheFileIsGone_data()
{
    QTest::addColumn<int>("fate");
    QTest::addColumn<int>("when");
    QTest::addColumn<bool>("large");   // large enough to be read by reader connections
    const struct {
        const char* name;
        Fate fate;
    } fates[] = {{"rm", Fate::Removed}, {"mv", Fate::Moved}, {"another copy moved in", Fate::Replaced}};
    for (const auto& f : fates)
        for (bool large : {false, true}) {
            const char* size = large ? "9 MB" : "small";
            QTest::addRow("%s, save, %s", f.name, size) << int(f.fate) << int(When::BeforeSave) << large;
            QTest::addRow("%s inside a save, %s", f.name, size) << int(f.fate) << int(When::InsideSave) << large;
            QTest::addRow("%s, reload, %s", f.name, size) << int(f.fate) << int(When::BeforeReload) << large;
        }
}

void tst_MovedFile::refusedWhenTheFileIsGone()
{
    QFETCH(int, fate);
    QFETCH(int, when);
    QFETCH(bool, large);
    const bool save = When(when) != When::BeforeReload;
    TestDb t(TestDb::Backend::Sqlite);
    const QString path = t.settings().sqlitePath;
    const QString away = path + ".moved";
    const QString other = QFileInfo(path).absolutePath() + "/copy.sqlite";
    { TestModule first(t, Datasets::Closed); }
    if (large)
        t.exec("CREATE TABLE ballast (b BLOB); INSERT INTO ballast VALUES (zeroblob(9000000))");
    // Another copy of the registry, made while no connection has it open.
    QVERIFY(QFile::copy(path, other));
    TestModule m(t);
    saveColour(*m, "Прежний");
    QCOMPARE(reloadAll(*m), int(t.scalar("SELECT count(*) FROM \"Cvet\"").toInt()));

    const QByteArray file = QFile::encodeName(path);
    const auto takeAway = [&] {
        switch (Fate(fate)) {
        case Fate::Removed: return std::remove(file.constData()) == 0;
        case Fate::Moved: return std::rename(file.constData(), QFile::encodeName(away).constData()) == 0;
        case Fate::Replaced: return std::rename(QFile::encodeName(other).constData(), file.constData()) == 0;
        }
        return false;
    };
    const int colours = m->ADOCvet.recordCount();
    QStringList before;
    try {
        if (When(when) == When::InsideSave) {
            // The procedure has run under the write lock; the commit is next.
            m->ADOAvto.beginTrans();
            m->SPInsEdit_Cvet.paramByName("@ID_C").setValue(0);
            m->SPInsEdit_Cvet.paramByName("@NameC").setValue(QStringLiteral("Новый"));
            m->SPInsEdit_Cvet.execProc();
            QVERIFY(takeAway());
            before = folder(path);
            try {
                m->ADOAvto.commitTrans();
            } catch (...) {
                m->ADOAvto.rollbackTrans();
                throw;
            }
        } else {
            QVERIFY(takeAway());
            before = folder(path);
            if (save)
                saveColour(*m, "Новый");
            else
                reloadAll(*m);
        }
        QFAIL("done on a file that is no longer the registry's");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::Moved);
    }
    QVERIFY(!m->ADOAvto.inTransaction());
    QCOMPARE(folder(path), before);
    if (save)
        QCOMPARE(m->ADOCvet.recordCount(), colours);
    m.reset();

    switch (Fate(fate)) {
    case Fate::Removed: QVERIFY(!QFile::exists(path)); break;
    case Fate::Moved:
        // The file taken away keeps what was saved before, and only that.
        QVERIFY(!QFile::exists(path));
        QCOMPARE(sqliteTool(away, countOf("Прежний")), QString("1"));
        QCOMPARE(sqliteTool(away, countOf("Новый")), QString("0"));
        break;
    case Fate::Replaced:
        QCOMPARE(sqliteTool(path, countOf("Прежний")), QString("0"));
        QCOMPARE(sqliteTool(path, countOf("Новый")), QString("0"));
        QCOMPARE(sqliteTool(path, "PRAGMA integrity_check"), QString("ok"));
        break;
    }
}

QTEST_GUILESS_MAIN(tst_MovedFile)
#include "tst_movedfile.moc"
