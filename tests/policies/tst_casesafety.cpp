// Two clerks on one insured case: the case editor writes a change only while
// the case still holds what it loaded.
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "messages.h"
#include "policyfixture.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform9.h"

#include <QFile>
#include <QPushButton>
#include <QTest>
#include <cstdio>

namespace {

// A clerk's data module with the case list of `policy` loaded.
void listCases(TDataModule2& clerk, const QString& policy)
{
    // The clerk's tables are open before his case list is read.
    for (db::TableDataset* d : clerk.tableDatasets())
        d->setActive(true);
    // Closed before the parameter changes and opened again after it, so the rows are those of
    // `policy` even when the list was already open for another one.
    clerk.VSPStrahS.setActive(false);
    clerk.VSPStrahS.paramByName(QStringLiteral("@FK_S")).setValue(policy);
    clerk.VSPStrahS.setActive(true);
}

} // namespace

// Both clerks live in one process: each has a TDataModule2 of his own, and the global DataModule2
// tells the next editor whose it is. The tests load the case, disturb the registry behind the
// editor, save, and compare the messages and the stored rows.
class tst_CaseSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void staleChangeIsRefused_data();
    void staleChangeIsRefused();
    void saveIntoAMovedRegistry();

private:
    // The clerk's change of his current case through the real case editor.
    void changeAs(TDataModule2& clerk, qint64 type, const QDate& date);
    PolicyFixture f;
    // Text and reason of each message since the last clear(). Tests compare the whole list, so a
    // message too many fails as well.
    QList<Shown> shown;
};

void tst_CaseSafety::init()
{
    f.start();
    shown.clear();
    setDetailedMessageSink(collectShown(shown));
}

void tst_CaseSafety::cleanup()
{
    // The sink goes before the fixture stops, so that the teardown's messages are no longer
    // collected.
    setDetailedMessageSink({});
    f.stop();
}

void tst_CaseSafety::changeAs(TDataModule2& clerk, qint64 type, const QDate& date)
{
    // Set before the editor is built, which is given no data module of its own. It stays on this
    // clerk afterwards; the caller puts it back.
    DataModule2 = &clerk;
    TForm9 editor;
    editor.setMode(EditMode::Change);
    editor.show();
    editor.DBLookupComboBox1->setKeyValue(type);
    editor.DateTimePicker1->setDate(date);
    editor.Button1->click();
    // Holds for a written and for a refused change alike. A failure here leaves only this helper,
    // and the calling test runs on.
    QVERIFY(!clerk.ADOAvto.inTransaction());
}

void tst_CaseSafety::staleChangeIsRefused_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("refused");
    QTest::newRow("another clerk changed the case") << "change" << true;
    QTest::newRow("another clerk deleted the case") << "delete" << true;
    QTest::newRow("nobody touched it") << "nothing" << false;
}

void tst_CaseSafety::staleChangeIsRefused()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, refused);
    const QString policy = f.reg.keys["policy"].toString();
    const QString theCase = f.reg.keys["case"].toString();
    const qint64 originalType = f.caseType(theCase);
    const qint64 theft = f.typeNamed("Угон");
    // With equal types, the type check at the end could not tell a written change from a refused
    // one.
    QVERIFY(theft != originalType);
    TestModule clerkB(*f.t);
    // Both clerks load the case before anything happens to it. This order is what makes clerkB's
    // copy stale later.
    for (TDataModule2* clerk : {f.m.get(), clerkB.get()})
        listCases(*clerk, policy);
    const QString cases = QStringLiteral("SELECT count(*) FROM \"StrahovoyS\"");
    const int before = f.t->scalar(cases).toInt();

    // The first clerk saves the type the case already had, so a refusal cannot come from a
    // different type.
    if (meanwhile == QLatin1String("change"))
        changeAs(*f.m, originalType, QDate(2014, 3, 3));
    else if (meanwhile == QLatin1String("delete"))
        f.dropCase(theCase);
    // Drops the first clerk's own success message; what follows is clerkB's alone.
    shown.clear();
    changeAs(*clerkB, theft, QDate(2015, 4, 4));
    // clerkB is destroyed when this test returns, so the global must not be left on his module.
    DataModule2 = f.m.get();

    if (!refused) {
        QCOMPARE(shown, (QList<Shown>{{"Данные изменены", ""}}));
        QCOMPARE(f.caseType(theCase), theft);
        QCOMPARE(f.caseDate(theCase), QStringLiteral("2015-04-04"));
        return;
    }
    QCOMPARE(shown, (QList<Shown>{{"Невозможно выполнить. Повторите.", "запись изменена другим пользователем"}}));
    if (meanwhile == QLatin1String("delete")) {
        // The refused change must not bring the deleted case back: the count stays one below
        // `before`.
        QCOMPARE(f.t->scalar(cases).toInt(), before - 1);
        QCOMPARE(f.caseCount(policy), 0);
    } else {
        QCOMPARE(f.t->scalar(cases).toInt(), before);
        QCOMPARE(f.caseType(theCase), originalType);
        // The first clerk's date stands, not the 2015-04-04 that clerkB tried to write.
        QCOMPARE(f.caseDate(theCase), QStringLiteral("2014-03-03"));
    }
}

// The registry's file removed while the case editor is open: the save is
// refused with its reason, once, and closing the editor says nothing more.
void tst_CaseSafety::saveIntoAMovedRegistry()
{
    if (f.t->backend() != TestDb::Backend::Sqlite)
        QSKIP("a file of the embedded registry");
    const QString policy = f.reg.keys["policy"].toString();
    listCases(*f.m, policy);
    // Counted while the file still exists, to show later that the loaded list survives the refused
    // save.
    const int cases = f.m->VSPStrahS.recordCount();
    QCOMPARE(std::remove(QFile::encodeName(f.t->settings().sqlitePath).constData()), 0);
    DataModule2 = f.m.get();
    {
        // The block destroys the editor before the comparison, so a second message from closing it
        // would be in `shown` too.
        TForm9 editor;
        editor.setMode(EditMode::Add);
        editor.show();
        editor.DBLookupComboBox1->setKeyValue(f.reg.keys["tipss"]);
        editor.Button1->click();
        editor.close();
    }
    QCOMPARE(shown, (QList<Shown>{{"Невозможно выполнить. Повторите.", "файл реестра перемещён или удалён"}}));
    QVERIFY(f.errors.isEmpty());
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QVERIFY(f.m->VSPStrahS.active());
    QCOMPARE(f.m->VSPStrahS.recordCount(), cases);
    // SQLite can create a missing file on opening; the save must not leave a new registry at the
    // old path.
    QVERIFY(!QFile::exists(f.t->settings().sqlitePath));
}

QTEST_MAIN(tst_CaseSafety)
#include "tst_casesafety.moc"
