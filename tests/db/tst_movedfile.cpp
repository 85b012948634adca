// The embedded registry's file removed, moved away or replaced by another
// copy while the program has it open: a save is refused rather than written
// into a file no one can find, a reload is refused rather than read from
// another file (or from a new empty one it would make), and nothing new
// appears in the folder.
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
    QTest::addColumn<bool>("save");    // a save, otherwise a reload
    QTest::addColumn<bool>("large");   // large enough to be read by reader connections
    const struct {
        const char* name;
        Fate fate;
    } fates[] = {{"rm", Fate::Removed}, {"mv", Fate::Moved}, {"another copy moved in", Fate::Replaced}};
    for (const auto& f : fates)
        for (bool large : {false, true}) {
            const char* size = large ? "9 MB" : "small";
            QTest::addRow("%s, save, %s", f.name, size) << int(f.fate) << true << large;
            QTest::addRow("%s, reload, %s", f.name, size) << int(f.fate) << false << large;
        }
}

void tst_MovedFile::refusedWhenTheFileIsGone()
{
    QFETCH(int, fate);
    QFETCH(bool, save);
    QFETCH(bool, large);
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
    switch (Fate(fate)) {
    case Fate::Removed: QCOMPARE(std::remove(file.constData()), 0); break;
    case Fate::Moved: QCOMPARE(std::rename(file.constData(), QFile::encodeName(away).constData()), 0); break;
    case Fate::Replaced: QCOMPARE(std::rename(QFile::encodeName(other).constData(), file.constData()), 0); break;
    }
    const QStringList before = folder(path);
    const int colours = m->ADOCvet.recordCount();
    try {
        if (save)
            saveColour(*m, "Новый");
        else
            reloadAll(*m);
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
