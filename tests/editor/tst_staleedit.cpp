// Two clerks on one record: a change is written only while the record still
// holds what the editor loaded; a change with no record is refused.
#include "dataset.h"
#include "dberror.h"
#include "editorfixture.h"
#include "loadedrecord.h"
#include "messages.h"
#include "registry.h"
#include "shownmessages.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "testregistry.h"

#include <QLineEdit>
#include <QTest>

namespace {

// The text and the detail of a refusal are separate parts of what is shown. The text is the same
// for different refusals; the detail tells a stale record from a missing one.
const QString changeFailed = QStringLiteral("Невозможно выполнить. Повторите.");
const QString changedMeanwhile = QStringLiteral("запись изменена другим пользователем");

// Key and value are both cast to text, so the same query reads number and text columns and the
// result compares directly with the strings of the data rows: a colour key 7 comes back as "7".
QString columnOf(TestDb& db, const QString& table, const QString& column, const QString& keyColumn,
                 const QVariant& key)
{
    return db.scalar(QStringLiteral("SELECT CAST(\"%1\" AS TEXT) FROM \"%2\" WHERE CAST(\"%3\" AS TEXT) = '%4'")
                         .arg(column, table, keyColumn, key.toString()));
}

} // namespace

// Each test lets a dataset read a record, has the database change behind it, and then saves. What
// counts is which steps come between reading and saving: a reopenAll put there would refresh the
// copy and take away what the test is about.
class tst_StaleEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void staleChangeIsRefused_data();
    void staleChangeIsRefused();
    void changeOfARecordDeletedMeanwhile_data();
    void changeOfARecordDeletedMeanwhile();
    void oneEditorSavesTwice();
    void changeWithNoRecordIsRefused_data();
    void changeWithNoRecordIsRefused();
    void checkedRecordStaysLockedUntilTheEnd();

private:
    // One clerk's change through the real editor on his own connection.
    void saveAs(TDataModule2& clerk, int tag, const QStringList& inputs, const Registry& reg);
    // Text and detail of each message in order, so a test compares the whole course of several
    // saves at once.
    QList<Shown> shown;
};

void tst_StaleEdit::init()
{
    shown.clear();
    // The sink writes into a member of this object, so cleanup() has to take it away again.
    setDetailedMessageSink(collectShown(shown));
}

void tst_StaleEdit::cleanup()
{
    setDetailedMessageSink({});
}

// Opens a new editor for each save, on the record where the clerk's dataset stands, without
// reading it again. That keeps a stale copy stale until the test itself reopens the datasets.
// DataModule2 and EditTag are set before the editor is created, because it takes its connection
// and table from them.
void tst_StaleEdit::saveAs(TDataModule2& clerk, int tag, const QStringList& inputs, const Registry& reg)
{
    DataModule2 = &clerk;
    EditTag = tag;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();
    fill(editor, inputs, reg);
    editor.Button1Click();
    // A failure here returns from this helper and not from the test, which goes on to its own
    // checks; the test is still counted as failed.
    QVERIFY(!clerk.ADOAvto.inTransaction());
}

// In four of the rows the clerks change different columns. B's save must be refused there too, so
// comparing just the column he edits would not do. The colours have both change the same column.
void tst_StaleEdit::staleChangeIsRefused_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("inputA");     // what clerk A changes
    QTest::addColumn<QString>("columnA");
    QTest::addColumn<QString>("valueA");
    QTest::addColumn<QString>("inputB");     // what clerk B changes on his stale copy
    QTest::addColumn<QString>("columnB");
    QTest::addColumn<QString>("valueB");

    QTest::newRow("2 owners: address, then phone") << 2 << "Avtovladelec" << "ID_AV" << "owner"
        << "Edit2=Клин" << "Adres" << "Клин" << "Edit3=999" << "Telefon" << "999";
    QTest::newRow("3 colours: the same name twice") << 3 << "Cvet" << "ID_C" << "colour"
        << "Edit1=Лазурный" << "NameC" << "Лазурный" << "Edit1=Зелёный" << "NameC" << "Зелёный";
    QTest::newRow("1 cars: number, then colour") << 1 << "Avtomobil" << "ID_AM" << "car"
        << "Edit3=А001АА" << "Gosnomer" << "А001АА" << "DBLookupComboBox5={white}" << "ID_C" << "{white}";
    QTest::newRow("6 models: year, then body type") << 6 << "Model" << "ID_MOD" << "model"
        << "Edit2=1999" << "GodMod" << "1999" << "DBLookupComboBox3={sedan}" << "ID_TK" << "{sedan}";
    // The day is typed as 07.08.2014 and compared as stored, 2014-08-07; the company is compared
    // by its key.
    QTest::newRow("10 policies: date, then company") << 10 << "Strahovka" << "ID_S" << "policy"
        << "DateTimePicker4=07.08.2014" << "DataS" << "2014-08-07" << "DBLookupComboBox1={company2}"
        << "ID_SK" << "{company2}";
}

// A saves; B's save from what he read before is refused and the database
// keeps A's values. Once B has read the record again his change goes through.
void tst_StaleEdit::staleChangeIsRefused()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, record);
    QFETCH(QString, inputA);
    QFETCH(QString, columnA);
    QFETCH(QString, valueA);
    QFETCH(QString, inputB);
    QFETCH(QString, columnB);
    QFETCH(QString, valueB);
    TestDb db(TestDb::currentBackend());
    TestModule clerkA(db);
    Registry reg = makeRegistry(*clerkA, db);
    addExtras(*clerkA, db, reg);
    TestModule clerkB(db);
    // Turns values such as "{white}" into the key they stand for; plain texts like Клин come
    // through as they are.
    valueA = expand(valueA, reg);
    valueB = expand(valueB, reg);
    const QString dataset = "ADO" + table;
    // Both clerks read the record before either of them saves. From A's save on, B's dataset holds
    // an old copy.
    for (TDataModule2* clerk : {clerkA.get(), clerkB.get()}) {
        reopenAll(*clerk);
        QVERIFY(moveTo(*clerk->dataset(dataset), keyColumn, reg.keys[record]));
    }
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    const QString before = db.scalar(count);
    // Read before the saves, as the value that must still be there after B was refused.
    const QString untouchedB = columnOf(db, table, columnB, keyColumn, reg.keys[record]);

    saveAs(*clerkA, tag, {inputA}, reg);
    saveAs(*clerkB, tag, {inputB}, reg);

    // One list for both saves: A's success without a detail, then B's refusal with its reason.
    QCOMPARE(shown, (QList<Shown>{{"Данные изменены", ""}, {changeFailed, changedMeanwhile}}));
    QCOMPARE(db.scalar(count), before);
    QCOMPARE(columnOf(db, table, columnA, keyColumn, reg.keys[record]), valueA);
    // With one column for both, as in the colours, A's value is rightly there instead of the old
    // one, and the line above has checked it already.
    if (columnB != columnA)
        QCOMPARE(columnOf(db, table, columnB, keyColumn, reg.keys[record]), untouchedB);

    shown.clear();
    // Reading again is all that B does differently; the same input then goes through. The reopened
    // dataset has to be moved to the record again.
    reopenAll(*clerkB);
    QVERIFY(moveTo(*clerkB->dataset(dataset), keyColumn, reg.keys[record]));
    saveAs(*clerkB, tag, {inputB}, reg);
    QCOMPARE(shown, (QList<Shown>{{"Данные изменены", ""}}));
    QCOMPARE(columnOf(db, table, columnB, keyColumn, reg.keys[record]), valueB);
    // B's second save started from A's values, so both changes now stand side by side. In the
    // colours B's name has replaced A's.
    if (columnB != columnA)
        QCOMPARE(columnOf(db, table, columnA, keyColumn, reg.keys[record]), valueA);
    QCOMPARE(db.scalar(count), before);
}

// Each row writes its own record, which nothing refers to, so that it can be deleted without
// touching others. Its key is not known beforehand, hence the query in findKey.
void tst_StaleEdit::changeOfARecordDeletedMeanwhile_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<Args>("record");       // a record nothing refers to
    QTest::addColumn<QString>("findKey");
    QTest::addColumn<QString>("input");

    QTest::newRow("3 colours") << 3 << "Cvet" << "ID_C" << "SPInsEdit_Cvet"
        << Args{{"@ID_C", 0}, {"@NameC", "Серый"}}
        << R"(SELECT "ID_C" FROM "Cvet" WHERE "NameC" = 'Серый')" << "Edit1=Графит";
    QTest::newRow("2 owners") << 2 << "Avtovladelec" << "ID_AV" << "SPInsEdit_Avtovladelec"
        << Args{{"@ID_AV", ""}, {"@FIO", "Удалов У. У."}, {"@Adres", "Клин"}, {"@Telefon", "1"},
                {"@DataR", "01.02.2012"}, {"@DataVU", "01.02.2011"}, {"@KatVU", "B"}}
        << R"(SELECT "ID_AV" FROM "Avtovladelec" WHERE "FIO" = 'Удалов У. У.')" << "Edit2=Тула";
    QTest::newRow("10 policies") << 10 << "Strahovka" << "ID_S" << "SPInsEdit_Strahovka"
        << Args{{"@ID_S", ""}, {"@FK_SK", "{company}"}, {"@DataS", "09.09.2019"}, {"@FK_AM", "{car}"}}
        << R"(SELECT "ID_S" FROM "Strahovka" WHERE "DataS" = '2019-09-09')" << "DBLookupComboBox1={company2}";
}

// Another clerk deleted the record after this one read it: nothing is
// written, neither the change nor a new record.
void tst_StaleEdit::changeOfARecordDeletedMeanwhile()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, procedure);
    QFETCH(Args, record);
    QFETCH(QString, findKey);
    QFETCH(QString, input);
    TestRegistry t;
    addExtras(t.m, t.db, t.reg);
    // "{company}" loses its braces and becomes the registry's key for company. This is done here
    // because the data rows are made before there is a registry.
    for (auto& arg : record)
        if (arg.second.toString().startsWith('{'))
            arg.second = t.reg.keys[arg.second.toString().remove('{').remove('}')];
    callProc(t.m, procedure.toLatin1().constData(), record);
    const QString key = t.db.scalar(findKey);
    reopenAll(t.m);
    // The order matters: the record must be written, read into the dataset and stood on before it
    // is deleted in the database, or the editor would have no copy to save from.
    QVERIFY(moveTo(*t.m.dataset("ADO" + table), keyColumn, key));
    t.db.exec(QStringLiteral("DELETE FROM \"%1\" WHERE CAST(\"%2\" AS TEXT) = '%3'").arg(table, keyColumn, key));
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    // Counted after the deletion, so a save that put the record back or made a new one would raise
    // it.
    const QString before = t.db.scalar(count);

    saveAs(t.m, tag, {input}, t.reg);

    QCOMPARE(shown, (QList<Shown>{{changeFailed, changedMeanwhile}}));
    QCOMPARE(t.db.scalar(count), before);
    // The count alone would not say which record is there; this shows that the old key did not
    // come back.
    QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE CAST(\"%2\" AS TEXT) = '%3'")
                           .arg(table, keyColumn, key)),
             QStringLiteral("0"));
}

// The editor compares its next save with what it wrote itself, so a clerk
// can save the same record again and again.
void tst_StaleEdit::oneEditorSavesTwice()
{
    TestRegistry t;
    reopenAll(t.m);
    QVERIFY(moveTo(t.m.ADOAvtovladelec, "ID_AV", t.reg.keys["owner"]));
    const QString owner = t.reg.keys["owner"].toString();

    // Unlike saveAs, this keeps one editor through all the saves, and the dataset is not reopened
    // by the test between them.
    EditTag = 2;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();
    editor.Edit2->setText("Клин");
    editor.Button1Click();
    editor.Edit3->setText("777");
    editor.Button1Click();
    // A third save with nothing changed must pass as well: what it compares with has to be the
    // result of the second save, not of the loading.
    editor.Button1Click();

    QCOMPARE(shown, (QList<Shown>{{"Данные изменены", ""}, {"Данные изменены", ""}, {"Данные изменены", ""}}));
    QCOMPARE(columnOf(t.db, "Avtovladelec", "Adres", "ID_AV", owner), QStringLiteral("Клин"));
    QCOMPARE(columnOf(t.db, "Avtovladelec", "Telefon", "ID_AV", owner), QStringLiteral("777"));
}

// The lookups name records of tables that are left filled, such as make, colour and owner for
// cars, so the inputs themselves can be filled in properly.
void tst_StaleEdit::changeWithNoRecordIsRefused_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("emptying");   // SQL that empties the table and what refers to it
    QTest::addColumn<QStringList>("inputs");

    // Built from the referring tables inwards: cases before policies, policies before cars. The
    // rows add their own table last, for body types after makes and models, as a record still
    // referred to could not be deleted.
    const QString cases = R"(DELETE FROM "StrahovoyS"; )";
    const QString policies = cases + R"(DELETE FROM "Strahovka"; )";
    const QString cars = policies + R"(DELETE FROM "Avtomobil"; )";
    QTest::newRow("1 cars") << 1 << "Avtomobil" << cars
        << QStringList{"Edit1=2015", "Edit3=В777ОР", "DBLookupComboBox4={make}", "DBLookupComboBox5={colour}",
                       "DBLookupComboBox6={owner}"};
    QTest::newRow("2 owners") << 2 << "Avtovladelec" << cars + R"(DELETE FROM "Avtovladelec")"
        << QStringList{"Edit1=Сидоров", "Edit2=Москва", "Edit3=1", "Edit6=B"};
    QTest::newRow("3 colours") << 3 << "Cvet" << cars + R"(DELETE FROM "Cvet")" << QStringList{"Edit1=Зелёный"};
    QTest::newRow("5 makes") << 5 << "Marka" << cars + R"(DELETE FROM "Marka")"
        << QStringList{"Edit1=Москвич", "DBLookupComboBox2={model}"};
    QTest::newRow("6 models") << 6 << "Model" << cars + R"(DELETE FROM "Marka"; DELETE FROM "Model")"
        << QStringList{"Edit1=Калина", "Edit2=2004", "DBLookupComboBox3={tipk}"};
    QTest::newRow("7 companies") << 7 << "StrahovayaK" << policies + R"(DELETE FROM "StrahovayaK")"
        << QStringList{"Edit1=Гарант"};
    QTest::newRow("8 event types") << 8 << "TipSS" << cases + R"(DELETE FROM "TipSS")" << QStringList{"Edit1=Град"};
    QTest::newRow("9 body types") << 9 << "TipK"
        << cars + R"(DELETE FROM "Marka"; DELETE FROM "Model"; DELETE FROM "TipK")" << QStringList{"Edit1=Пикап"};
    QTest::newRow("10 policies") << 10 << "Strahovka" << policies
        << QStringList{"DBLookupComboBox1={company}", "DBLookupComboBox3={car}"};
}

// Change mode on an empty table has no record to change: the empty key
// would insert one and call it a change.
void tst_StaleEdit::changeWithNoRecordIsRefused()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, emptying);
    QFETCH(QStringList, inputs);
    TestRegistry t;
    t.db.exec(emptying);
    reopenAll(t.m);
    // Makes sure that the table is really empty for the dataset, or the refusal below would come
    // from another path.
    QCOMPARE(t.m.dataset("ADO" + table)->recordCount(), 0);

    saveAs(t.m, tag, inputs, t.reg);

    // The detail differs from that of a stale record: here nothing was loaded that could have
    // changed.
    QCOMPARE(shown, (QList<Shown>{{changeFailed, QStringLiteral("запись не найдена")}}));
    QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)), QStringLiteral("0"));
}

// On the server the checked record is locked until the change commits or
// rolls back, so no other clerk's write slips in between check and write.
void tst_StaleEdit::checkedRecordStaysLockedUntilTheEnd()
{
    if (TestDb::currentBackend() == TestDb::Backend::Sqlite)
        QSKIP("the embedded database locks the whole file for each write transaction");
    TestRegistry t;
    reopenAll(t.m);
    QVERIFY(moveTo(t.m.ADOCvet, "ID_C", t.reg.keys["colour"]));
    ::db::LoadedRecord record(t.m.ADOCvet, "Cvet", "ID_C", {"NameC"});
    // NOWAIT makes the server fail at once on a locked row. Without it the query would wait for a
    // transaction that this same thread has yet to end, and the test would hang.
    const QString other = QStringLiteral("SELECT 1 FROM \"Cvet\" WHERE \"ID_C\" = %1 FOR UPDATE NOWAIT")
                              .arg(t.reg.keys["colour"].toString());

    // A row lock lasts until the end of its transaction, so the check has to run inside one to
    // protect the write that follows it.
    t.m.ADOAvto.beginTrans();
    record.verify(t.m.ADOAvto.driver());
    bool locked = false;
    try {
        t.db.scalar(other);
    } catch (const ::db::DbError&) {
        // Any database error counts as locked here. The same query succeeding after the rollback
        // shows that the lock was the cause, and not the query.
        locked = true;
    }
    QVERIFY(locked);
    t.m.ADOAvto.rollbackTrans();
    QCOMPARE(t.db.scalar(other), QStringLiteral("1"));
}

// As the class is declared in this .cpp, its moc output is included at the end of it.
QTEST_MAIN(tst_StaleEdit)
#include "tst_staleedit.moc"
