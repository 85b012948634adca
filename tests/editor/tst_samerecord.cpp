// The record editor asks before a save that would make a record the same as
// another one of its table: per table, on add and on change, both answers;
// values that only look alike are not the same; another clerk's record is
// seen, also one he is saving at that very moment, and a clerk's login,
// which may not read the tables, is asked too.
#include "dataset.h"
#include "dateformat.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "editorfixture.h"
#include "messages.h"
#include "recordwrite.h"
#include "registry.h"
#include "schema.h"
#include "session.h"
#include "storedproc.h"
#include "taddtable.h"
#include "tform9.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"
#include "testregistry.h"
#include "viewreader.h"

#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

namespace {

// Compared word for word with what reaches the message sink, so these two texts and the editor's
// own wording have to change together.
const QString added = QStringLiteral("Данные добавлены");
const QString changed = QStringLiteral("Данные изменены");

// The whole sentence is expected, not just the name: question("К001КК") gives «Запись «К001КК» уже
// есть в реестре. Всё равно записать?».
QString question(const QString& named)
{
    return QStringLiteral("Запись «%1» уже есть в реестре. Всё равно записать?").arg(named);
}

// A second record of each table beside the registry's, for a change to
// give it the registry's values: car2, make2, hail (an event type), policy2.
void addSeconds(TestRegistry& t)
{
    // The steps below read white, owner2, model2 and company2 from the registry, so those keys
    // have to be there before the first call.
    addExtras(t.m, t.db, t.reg);
    Registry& r = t.reg;
    // An empty key asks the procedure for a new record. The key it was given is then looked up by
    // the plate, and is kept as text, while makes and event types keep theirs as numbers.
    callProc(t.m, "SPInsEdit_Avtomobil",
             {{"@ID_AM", ""}, {"@God", "2015"}, {"@DataAM", "03.02.2014"}, {"@Gosnomer", "В777ОР"},
              {"@FK_M", r.keys["make"]}, {"@FK_C", r.keys["white"]}, {"@FK_AV", r.keys["owner2"]}});
    r.keys["car2"] = t.db.scalar("SELECT \"ID_AM\" FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'В777ОР'");
    // Named like the registry's make but with model2, so the two differ by the model alone. That
    // is also why the key is looked up by the model: the name Лада would match both.
    callProc(t.m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "Лада"}, {"@FK_MOD", r.keys["model2"]}});
    r.keys["make2"] = t.db.scalar(QStringLiteral("SELECT \"ID_M\" FROM \"Marka\" WHERE \"ID_MOD\" = %1")
                                      .arg(r.keys["model2"].toLongLong()))
                          .toLongLong();
    callProc(t.m, "SPInsEdit_TipSS", {{"@ID_TSS", 0}, {"@NameTSS", "Град"}});
    r.keys["hail"] = t.db.scalar("SELECT \"ID_TSS\" FROM \"TipSS\" WHERE \"NameTSS\" = 'Град'").toLongLong();
    // Same car as the registry's policy, other company and other day. The date goes in as
    // 07.08.2014 and is found again in its stored form, 2014-08-07.
    callProc(t.m, "SPInsEdit_Strahovka", {{"@ID_S", ""}, {"@FK_SK", r.keys["company2"]},
                                          {"@DataS", "07.08.2014"}, {"@FK_AM", r.keys["car"]}});
    r.keys["policy2"] = t.db.scalar("SELECT \"ID_S\" FROM \"Strahovka\" WHERE \"DataS\" = '2014-08-07'");
    // The rows were written by procedures, past the open datasets. Without reopening them, moveTo
    // would have no car2 or policy2 to stop at.
    reopenAll(t.m);
}

// Every shown input of the editor and what it holds.
QStringList inputsOf(const TAddTable& editor)
{
    // Hidden inputs are skipped, and a widget counts as visible once its window is shown, so call
    // this after show(); before it the list is empty and two snapshots would agree for nothing.
    QStringList values;
    for (int row = 1; row <= 6; ++row) {
        if (QLineEdit* e = editor.edit(row); e && e->isVisible())
            values << e->objectName() + "=" + e->text();
        // Both the key and the text are kept: a box that still reads the same but points at
        // another record, or the reverse, makes the snapshots differ.
        if (TDBLookupComboBox* l = editor.lookup(row); l && l->isVisible())
            values << l->objectName() + "=" + l->keyValue().toString() + "/" + l->text();
        if (TDateTimePicker* p = editor.datePicker(row); p && p->isVisible())
            values << p->objectName() + "=" + db::dateToStr(p->date());
    }
    return values;
}

// Answers the questions as told and keeps them, with whether a transaction
// was open while each was asked.
struct Questions {
    // In the order they were asked, repeats included, so comparing with a one-element list also
    // proves that the question came once.
    QStringList asked;
    // A test that sets nothing answers "Нет", so an unexpected question also stops the save and
    // shows up in its messages.
    bool answer = false;
    // Latches: one question asked inside a transaction keeps it true, whatever the later ones
    // find.
    bool askedInTransaction = false;
    QuestionSink previous;

    Questions()
    {
        // The sink holds a pointer to this object, so the object must stay where it is until its
        // destructor has taken the sink away. The old sink is kept to be put back then.
        previous = setQuestionSink([this](const QString& text) {
            asked << text;
            // DataModule2 is read when the question comes, not when the sink is set, so it has to
            // point at the module of the clerk who is saving.
            askedInTransaction = askedInTransaction || DataModule2->ADOAvto.inTransaction();
            return answer;
        });
    }
    ~Questions() { setQuestionSink(previous); }
};

} // namespace

// Qt Test calls init() and cleanup() around each data row, so no row sees another's messages. Each
// test builds its own database and registry, and the editor takes its table from the global
// EditTag and its connection from DataModule2, which is why both are set before an editor is
// created.
class tst_SameRecord : public QObject {
    Q_OBJECT
private slots:
    // Global data: Qt Test repeats each test function for each row given here, and
    // TestDb::currentBackend() tells the test which one it is on.
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void askedBeforeTheSameRecord_data();
    void askedBeforeTheSameRecord();
    void changeKeepingItsOwnValues_data();
    void changeKeepingItsOwnValues();
    void onlyAlikeIsNotTheSame_data();
    void onlyAlikeIsNotTheSame();
    void anotherClerksRecordIsSeen();
    void clerksAddingTheSamePlateAtOnce_data();
    void clerksAddingTheSamePlateAtOnce();
    void aClerksLoginIsAsked();

private:
    // What the editor reported, in order; questions go to Questions instead.
    QStringList messages;
};

void tst_SameRecord::init()
{
    messages.clear();
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_SameRecord::cleanup()
{
    // The sink set in init() points at this object, so it is taken away again before anything else
    // could call it.
    setMessageSink({});
}

// Nine tables, add and change, "Да" and "Нет": 36 rows for each backend. The tables differ in what
// makes two records the same, so each row carries its own SQL for it.
void tst_SameRecord::askedBeforeTheSameRecord_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("record");    // the one a change gives the other's values
    QTest::addColumn<QString>("columns");   // SQL of the values that make two the same
    QTest::addColumn<QString>("values");    // the other record's
    QTest::addColumn<QString>("named");

    // A change needs the inputs in same alone, because the editor has loaded the others from the
    // record; an add starts empty and needs rest too.
    struct Case {
        const char* name;
        int tag;
        QStringList same;   // the inputs of the values that make two records the same
        QStringList rest;   // what else an add fills in
        const char* table;
        const char* keyColumn;
        const char* record;
        const char* columns;
        const char* values;
        const char* named;
    };
    // Names in braces stand for registry keys, unknown until the test has built its registry. One
    // row shows three forms of a value: for policies the day is typed 20.05.2013, stored as
    // 2013-05-20 and named in the question as 20.05.2013, while company and car are stored as keys
    // but named by their texts.
    const Case cases[] = {
        {"1 cars", 1, {"Edit3=А123ВС"},
         {"Edit1=2015", "DBLookupComboBox4={make}", "DBLookupComboBox5={white}", "DBLookupComboBox6={owner2}"},
         "Avtomobil", "ID_AM", "car2", R"("Gosnomer")", "А123ВС", "А123ВС"},
        {"2 owners", 2, {"Edit1=Иванов И. И.", "Edit2=Тверь"}, {"Edit3=555-01", "Edit6=B"}, "Avtovladelec", "ID_AV",
         "owner2", R"("FIO" || '|' || "Adres")", "Иванов И. И.|Тверь", "Иванов И. И., Тверь"},
        {"3 colours", 3, {"Edit1=Оранжевый"}, {}, "Cvet", "ID_C", "white", R"("NameC")", "Оранжевый", "Оранжевый"},
        {"5 makes", 5, {"Edit1=Лада", "DBLookupComboBox2={model}"}, {}, "Marka", "ID_M", "make2",
         R"("NameM" || '|' || "ID_MOD")", "Лада|{model}", "Лада, Вектор"},
        {"6 models", 6, {"Edit1=Вектор", "Edit2=2010"}, {"DBLookupComboBox3={sedan}"}, "Model", "ID_MOD", "model2",
         R"("NameMod" || '|' || "GodMod")", "Вектор|2010", "Вектор, 2010"},
        {"7 companies", 7, {"Edit1=Надёжная"}, {}, "StrahovayaK", "ID_SK", "company2", R"("NameSK")", "Надёжная",
         "Надёжная"},
        {"8 event types", 8, {"Edit1=ДТП"}, {}, "TipSS", "ID_TSS", "hail", R"("NameTSS")", "ДТП", "ДТП"},
        {"9 body types", 9, {"Edit1=Купе"}, {}, "TipK", "ID_TK", "sedan", R"("NameTK")", "Купе", "Купе"},
        {"10 policies", 10, {"DBLookupComboBox1={company}", "DateTimePicker4=20.05.2013", "DBLookupComboBox3={car}"},
         {}, "Strahovka", "ID_S", "policy2", R"("ID_SK" || '|' || "DataS" || '|' || "ID_AM")",
         "{company}|2013-05-20|{car}", "20.05.2013, Надёжная, А123ВС"},
    };
    for (const Case& c : cases)
        for (bool adding : {true, false})
            for (bool answer : {false, true})
                QTest::addRow("%s, %s, %s", c.name, adding ? "add" : "change", answer ? "Да" : "Нет")
                    << c.tag << adding << answer << (adding ? c.same + c.rest : c.same) << c.table << c.keyColumn
                    << c.record << c.columns << c.values << c.named;
}

// "Нет" writes nothing, says nothing and leaves every input as it was; "Да"
// writes as the save would have without the question. It is asked with no
// transaction open.
void tst_SameRecord::askedBeforeTheSameRecord()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(bool, answer);
    QFETCH(QStringList, inputs);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, record);
    QFETCH(QString, columns);
    QFETCH(QString, values);
    QFETCH(QString, named);
    TestRegistry t;
    addSeconds(t);
    // "Лада|{model}" becomes Лада, a bar and the key of the registry's model, just what the SQL in
    // columns gives for that make.
    values = expand(values, t.reg);
    const QString key = t.reg.keys[record].toString();
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    // Counts the records that hold the values. The bar between the joined columns keeps pairs
    // apart: without it "ab" with "c" would equal "a" with "bc".
    const QString holding = count + QStringLiteral(" WHERE %1 = '%2'").arg(columns, values);
    // The key is cast to text so that one query serves tables with number keys and those with text
    // keys.
    const QString ofRecord =
        QStringLiteral("SELECT %1 FROM \"%2\" WHERE CAST(\"%3\" AS TEXT) = '%4'").arg(columns, table, keyColumn, key);
    const int before = t.db.scalar(count).toInt();
    const QString recordBefore = t.db.scalar(ofRecord);
    // Exactly one record holds the values at the start. With none there would be nothing to ask
    // about, and with two the count of 2 after "Да" would prove nothing.
    QCOMPARE(t.db.scalar(holding), QStringLiteral("1"));
    // A change works on the record its dataset stands on, so the move comes before the editor is
    // created.
    QVERIFY(moveTo(*t.m.dataset("ADO" + table), keyColumn, key));

    Questions questions;
    questions.answer = answer;
    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    fill(editor, inputs, t.reg);
    // Taken after filling and before the save, so the later comparison shows what the save did to
    // the inputs and not what the test typed.
    const QStringList shown = inputsOf(editor);
    editor.Button1Click();

    // One question, with the right name; a second one for the same save would fail here too.
    QCOMPARE(questions.asked, QStringList{question(named)});
    QVERIFY(!questions.askedInTransaction);
    // Holds for both answers: a refused save must not leave a transaction open behind it.
    QVERIFY(!t.m.ADOAvto.inTransaction());
    QVERIFY(editor.isVisible());
    QCOMPARE(inputsOf(editor), shown);
    if (!answer) {
        QCOMPARE(messages, QStringList());
        QCOMPARE(t.db.scalar(count).toInt(), before);
        // Besides the count, the holder of the values is still one and the record to be changed
        // still has its old ones, so neither an insert nor an update got through.
        QCOMPARE(t.db.scalar(holding), QStringLiteral("1"));
        QCOMPARE(t.db.scalar(ofRecord), recordBefore);
        return;
    }
    QCOMPARE(messages, QStringList{adding ? added : changed});
    // An add makes one record more, a change none. Either way two records now hold the values, the
    // old one and the one just written.
    QCOMPARE(t.db.scalar(count).toInt(), adding ? before + 1 : before);
    QCOMPARE(t.db.scalar(holding), QStringLiteral("2"));
    if (!adding)
        QCOMPARE(t.db.scalar(ofRecord), values);
}

// Each row stands on a record of the registry itself and leaves the values that identify it alone:
// a car keeps its plate while its year becomes 2001, a model its name and year while its body type
// changes.
void tst_SameRecord::changeKeepingItsOwnValues_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QStringList>("inputs");   // what else changes
    QTest::newRow("1 cars, its year") << 1 << "Avtomobil" << "ID_AM" << "car" << QStringList{"Edit1=2001"};
    QTest::newRow("2 owners, untouched") << 2 << "Avtovladelec" << "ID_AV" << "owner" << QStringList{};
    QTest::newRow("3 colours, untouched") << 3 << "Cvet" << "ID_C" << "colour" << QStringList{};
    QTest::newRow("5 makes, untouched") << 5 << "Marka" << "ID_M" << "make" << QStringList{};
    QTest::newRow("6 models, its body type") << 6 << "Model" << "ID_MOD" << "model"
                                             << QStringList{"DBLookupComboBox3={sedan}"};
    QTest::newRow("10 policies, untouched") << 10 << "Strahovka" << "ID_S" << "policy" << QStringList{};
}

// A record is never the same as itself, whatever else of it changes.
void tst_SameRecord::changeKeepingItsOwnValues()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, record);
    QFETCH(QStringList, inputs);
    TestRegistry t;
    addSeconds(t);
    QVERIFY(moveTo(*t.m.dataset("ADO" + table), keyColumn, t.reg.keys[record]));

    // The answer stays "Нет", so a question asked by mistake would fail twice: in the list of
    // questions and by the missing message.
    Questions questions;
    EditTag = tag;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();
    fill(editor, inputs, t.reg);
    editor.Button1Click();

    QCOMPARE(questions.asked, QStringList());
    QCOMPARE(messages, QStringList{changed});
}

// Each row misses the registry's record by one value and keeps the others that count, so a
// comparison that left that value out would ask and fail its row.
void tst_SameRecord::onlyAlikeIsNotTheSame_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QStringList>("inputs");
    // Shared by the two plate rows, which add their own Edit3. None of these four inputs counts
    // for the sameness of cars.
    const QStringList car{"Edit1=2015", "DBLookupComboBox4={make}", "DBLookupComboBox5={white}",
                          "DBLookupComboBox6={owner2}"};
    QTest::newRow("a plate with a blank after it") << 1 << car + QStringList{"Edit3=А123ВС "};
    QTest::newRow("a plate in small letters") << 1 << car + QStringList{"Edit3=а123вс"};
    QTest::newRow("an owner of the same name elsewhere")
        << 2 << QStringList{"Edit1=Иванов И. И.", "Edit2=Клин", "Edit3=1", "Edit6=B"};
    // sedanModel does not exist yet: the test body creates it, and the name in braces is turned
    // into a key when the editor is filled.
    QTest::newRow("a make of the same name with another model")
        << 5 << QStringList{"Edit1=Лада", "DBLookupComboBox2={sedanModel}"};
    QTest::newRow("a model of the same name of another year")
        << 6 << QStringList{"Edit1=Вектор", "Edit2=2011", "DBLookupComboBox3={tipk}"};
    // The three policy rows vary the day, the company and the car in turn, each with the other two
    // as in the registry's policy.
    QTest::newRow("a policy of the car and company on another day")
        << 10 << QStringList{"DBLookupComboBox1={company}", "DateTimePicker4=21.05.2013", "DBLookupComboBox3={car}"};
    QTest::newRow("a policy of the car on the day with another company")
        << 10 << QStringList{"DBLookupComboBox1={company2}", "DateTimePicker4=20.05.2013", "DBLookupComboBox3={car}"};
    QTest::newRow("a policy of the company on the day for another car")
        << 10 << QStringList{"DBLookupComboBox1={company}", "DateTimePicker4=20.05.2013", "DBLookupComboBox3={car2}"};
}

// Texts are compared as typed, dates as days, and every value counts.
void tst_SameRecord::onlyAlikeIsNotTheSame()
{
    QFETCH(int, tag);
    QFETCH(QStringList, inputs);
    TestRegistry t;
    addSeconds(t);
    // A model that no make uses yet. Neither model would do for a new Лада, since the registry's
    // make has the first and make2 has model2, and both would rightly bring the question.
    callProc(t.m, "SPInsEdit_Model", {{"@ID_MOD", 0}, {"@NameMod", "Седан-М"}, {"@GodMod", "1999"},
                                      {"@FK_TK", t.reg.keys["sedan"]}});
    t.reg.keys["sedanModel"] = t.db.scalar("SELECT \"ID_MOD\" FROM \"Model\" WHERE \"NameMod\" = 'Седан-М'").toLongLong();
    reopenAll(t.m);

    Questions questions;
    EditTag = tag;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    fill(editor, inputs, t.reg);
    editor.Button1Click();

    QCOMPARE(questions.asked, QStringList());
    // The message proves that the save ran to its end; no question alone could also mean that it
    // stopped earlier.
    QCOMPARE(messages, QStringList{added});
}

// The registry as it is at the save, not the lists the editor was opened
// with: a plate another clerk added since is there.
void tst_SameRecord::anotherClerksRecordIsSeen()
{
    TestDb db(TestDb::currentBackend());
    TestModule clerkA(db);
    Registry reg = makeRegistry(*clerkA, db);
    TestModule clerkB(db);
    // Both modules are open at once, so the editor has to be told whose connection it works on:
    // B's, while A writes on his own.
    DataModule2 = clerkB.get();

    Questions questions;
    EditTag = 1;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    fill(editor, {"Edit1=2020", "Edit3=К001КК", "DBLookupComboBox4={make}", "DBLookupComboBox5={colour}",
                  "DBLookupComboBox6={owner}"},
         reg);
    // The order is the point: A's car comes after B's form is open and filled, and B's datasets
    // are not reopened, so B can learn of it at the save alone.
    callProc(*clerkA, "SPInsEdit_Avtomobil",
             {{"@ID_AM", ""}, {"@God", "2019"}, {"@DataAM", "01.02.2019"}, {"@Gosnomer", "К001КК"},
              {"@FK_M", reg.keys["make"]}, {"@FK_C", reg.keys["colour"]}, {"@FK_AV", reg.keys["owner"]}});
    editor.Button1Click();

    QCOMPARE(questions.asked, QStringList{question("К001КК")});
    QCOMPARE(messages, QStringList());
    // The answer was "Нет", so the one car with this plate is A's.
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'К001КК'"), QStringLiteral("1"));
}

void tst_SameRecord::clerksAddingTheSamePlateAtOnce_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("Нет") << false;
    QTest::newRow("Да") << true;
}

// Clerk A has checked the plate and written his car, not yet committed,
// when clerk B saves the same plate: B's check waits for A's commit (A
// commits while B waits) and then finds A's car. On a file every writer
// holds the whole registry from its begin to its end, so B's save could not
// even begin before A's commit: only the server lets the two overlap.
void tst_SameRecord::clerksAddingTheSamePlateAtOnce()
{
    QFETCH(bool, answer);
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("one writer at a time on a file");
    TestDb db(TestDb::currentBackend());
    TestModule clerkA(db);
    Registry reg = makeRegistry(*clerkA, db);
    TestModule clerkB(db);
    DataModule2 = clerkB.get();

    // A saves through the procedure itself and not through an editor, so that the test can stop
    // between his write and his commit.
    db::StoredProc& saveA = *clerkA->storedProc("SPInsEdit_Avtomobil");
    clerkA->ADOAvto.beginTrans();
    // A failed check returns from the test at once; this ends A's transaction then. On the normal
    // path it is committed already, and the guard does nothing.
    const auto endA = qScopeGuard([&] {
        if (clerkA->ADOAvto.inTransaction())
            clerkA->ADOAvto.rollbackTrans();
    });
    const Args carA{{"@ID_AM", ""}, {"@God", "2019"}, {"@DataAM", "01.02.2019"}, {"@Gosnomer", "М555ММ"},
                    {"@FK_M", reg.keys["make"]}, {"@FK_C", reg.keys["colour"]}, {"@FK_AV", reg.keys["owner"]}};
    for (const auto& [name, value] : carA)
        saveA.paramByName(name).setValue(value);
    // The values to compare are taken from the procedure's parameters, so these must be set first.
    const db::SameValues same = sameValues(schema::table("Avtomobil"), saveA);
    // A looks inside his transaction and before his own write, the order of a real save, and finds
    // nobody with the plate.
    QVERIFY(!db::ViewReader(clerkA->ADOAvto.driver()).anotherHolds(same, true));
    saveA.execProc();

    bool committedA = false;
    db::WaitHook hook;
    // Everything runs on one thread, so while B's click waits nobody else could commit for A; the
    // wait itself has to do it. The flag keeps later polls from committing a second time.
    hook.poll = [&](std::int64_t) {
        if (!committedA) {
            committedA = true;
            clerkA->ADOAvto.commitTrans();
        }
        return true;
    };
    clerkB->ADOAvto.setWaitHook(hook);
    // The hook refers to locals of this test. Declared after them, the guard goes first and takes
    // the hook off B's connection while they still exist.
    const auto noHook = qScopeGuard([&] { clerkB->ADOAvto.setWaitHook({}); });
    Questions questions;
    questions.answer = answer;
    EditTag = 1;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    fill(editor, {"Edit1=2020", "Edit3=М555ММ", "DBLookupComboBox4={make}", "DBLookupComboBox5={colour}",
                  "DBLookupComboBox6={owner}"},
         reg);
    editor.Button1Click();

    // Set nowhere but in the hook, so it proves that B really waited and did not just run after A.
    QVERIFY(committedA);
    QCOMPARE(questions.asked, QStringList{question("М555ММ")});
    QCOMPARE(messages, answer ? QStringList{added} : QStringList());
    // A's car is there in both cases; "Да" adds B's beside it, which makes two.
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'М555ММ'"),
             answer ? QStringLiteral("2") : QStringLiteral("1"));
}

// A clerk's login has no right on the tables: the look goes through what
// it may read, the lists and the cases' procedure, and takes its lock.
void tst_SameRecord::aClerksLoginIsAsked()
{
    if (TestDb::currentBackend() != TestDb::Backend::Postgres)
        QSKIP("logins are the server's");
    TestDb db(TestDb::currentBackend());
    Registry reg;
    {
        // The registry is built with full rights, and this module is closed before the clerk logs
        // in.
        TestModule owner(db);
        reg = makeRegistry(*owner, db);
    }
    // Declared before the clerk's module and so destroyed after it: his connection is closed
    // before the logins go.
    TestLogins logins;
    TestModule clerk(logins.as(db, logins.make("avto_clerk")));

    Questions questions;
    EditTag = 1;
    {
        TAddTable editor;
        editor.setMode(addMode);
        editor.show();
        fill(editor, {"Edit1=2020", "Edit3=А123ВС", "DBLookupComboBox4={make}", "DBLookupComboBox5={colour}",
                      "DBLookupComboBox6={owner}"},
             reg);
        editor.Button1Click();
    }
    // The form for cases is given no policy as input; the new case belongs to the one the dataset
    // stands on.
    QVERIFY(moveTo(clerk->ADOStrahovka, "ID_S", reg.keys["policy"]));
    TForm9 cases;
    cases.setMode(EditMode::Add);
    cases.show();
    cases.DBLookupComboBox1->setKeyValue(reg.keys["tipss"]);
    cases.DateTimePicker1->setDate(QDate(2013, 5, 21));
    cases.Button1Click();

    // Both questions in the order of the saves: the car by its plate, the case by its day and
    // event type.
    QCOMPARE(questions.asked,
             (QStringList{question("А123ВС"), QStringLiteral("Запись «21.05.2013, ДТП» уже есть в реестре. "
                                                              "Всё равно записать?")}));
    QCOMPARE(messages, QStringList());
    // Counted over the test's own connection, as the clerk may not read the tables. One car and
    // one case are the registry's own, so neither "Нет" wrote anything.
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Avtomobil\""), QStringLiteral("1"));
    QCOMPARE(db.scalar("SELECT count(*) FROM \"StrahovoyS\""), QStringLiteral("1"));
}

// The class with Q_OBJECT stands in this .cpp, so its moc output has to be included here, after
// the class.
QTEST_MAIN(tst_SameRecord)
#include "tst_samerecord.moc"
