// The record editor driven for real: its layout per tag, loading in change
// mode, saving through the procedures on each backend, and the reload of the
// open windows when it closes.
#include "dateformat.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "editorfixture.h"
#include "messages.h"
#include "registry.h"
#include "session.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "testregistry.h"

#include <QFile>
#include <QProcess>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <cstdio>

namespace {

// Gives the row's inputs whether shown or hidden, leaving out a kind the row has no widget for.
// Callers that want what the clerk sees must check isVisible themselves, as the layout test does.
QList<QWidget*> inputsOfRow(const TAddTable& editor, int row)
{
    QList<QWidget*> list;
    for (QWidget* w : std::initializer_list<QWidget*>{editor.edit(row), editor.lookup(row), editor.datePicker(row)})
        if (w)
            list << w;
    return list;
}

// Every parameter value of every procedure object, in order.
std::vector<QVariant> parameterValues(TDataModule2& m)
{
    // Two such lists, taken before and after a press, compare equal only if no parameter ended
    // with another value. The order is fixed by storedProcs and by each procedure's parameter
    // list, so a plain == is enough.
    std::vector<QVariant> values;
    for (db::StoredProc* p : m.storedProcs())
        for (int i = 0; i < p->parameters().count(); ++i)
            values.push_back(p->parameters()[i].value());
    return values;
}

// A lookup with no list source gives an empty first part, as in "/ID_M/NameM", so a lost source
// fails the comparison with a readable text and not with a null pointer.
QString bindingOf(const TDBLookupComboBox* l)
{
    return (l->listSource() ? l->listSource()->objectName() : QString()) + "/" + l->keyField() + "/"
        + l->listField();
}

} // namespace

// Each test follows the same order: a database and a module first, then EditTag, then the editor
// with its mode, and show last. EditTag and the mode must be set before show, because that is when
// the form is laid out and, in change mode, loaded from the current row. What the program tells
// the clerk goes to the messages list and not to a dialog that would wait for an answer.
class tst_TAddTable : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs every test of the class once for each row of this global data, and the tests
    // ask TestDb::currentBackend which row is in force. A test for one backend alone has to skip
    // itself.
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void layoutOfEveryTag_data();
    void layoutOfEveryTag();
    void formGeometryFocusAndInitialDates();
    void enterPressesOnlyTheFocusedButton();
    void changeModeLoadsACar();
    void changeModeLoadsAPolicy();
    void changeModeOnAnEmptyTable_data();
    void changeModeOnAnEmptyTable();
    void saveOfEveryTag_data();
    void saveOfEveryTag();
    void everySaveSetsEveryParameter();
    void savesForTheTagItWasOpenedFor();
    void validation_data();
    void validation();
    void refusalIsRolledBack_data();
    void refusalIsRolledBack();
    void unknownTagDoesNothing_data();
    void unknownTagDoesNothing();
    void closingReloadsOnlyOpenWindows_data();
    void closingReloadsOnlyOpenWindows();
    void closingReloadsInOrder();
    void closingSaysItReloaded_data();
    void closingSaysItReloaded();
    void saveIntoAMovedRegistry_data();
    void saveIntoAMovedRegistry();
    void saveAfterLostLocks();

private:
    // The texts shown since init, in order. Qt Test calls init before each data row as well as
    // before each test, so a row never sees the messages of the one before it.
    QStringList messages;
};

void tst_TAddTable::init()
{
    messages.clear();
    // The sink holds a pointer to this object, which is why cleanup replaces it with an empty
    // function after each test.
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_TAddTable::cleanup()
{
    setMessageSink({});
}

void tst_TAddTable::layoutOfEveryTag_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QStringList>("captions");   // rows 1..6; empty: the row is hidden
    QTest::addColumn<QStringList>("inputs");     // the one visible input of each row
    // Each of the three lists has six places, one per row of the form. A place in this one is
    // compared only when the row's input is a lookup, so the empty texts beside edit boxes and
    // pickers are never checked.
    QTest::addColumn<QStringList>("lists");      // ListSource/KeyField/ListField of visible lookups

    QTest::newRow("1 cars") << 1
        << QStringList{"Год", "Дата регистрации", "Госномер", "Марка", "Цвет", "Автовладелец"}
        << QStringList{"Edit1", "DateTimePicker4", "Edit3", "DBLookupComboBox4", "DBLookupComboBox5", "DBLookupComboBox6"}
        << QStringList{"", "", "", "DSMarka/ID_M/NameM", "DSCvet/ID_C/NameC", "DSAvtovladelec/ID_AV/FIO"};
    QTest::newRow("2 owners") << 2
        << QStringList{"ФИО", "Адрес", "Телефон", "Дата регистрации", "Дата выдачи ВУ", "Категория ВУ"}
        << QStringList{"Edit1", "Edit2", "Edit3", "DateTimePicker2", "DateTimePicker3", "Edit6"}
        << QStringList{"", "", "", "", "", ""};
    QTest::newRow("3 colours") << 3 << QStringList{"Цвет", "", "", "", "", ""}
        << QStringList{"Edit1", "", "", "", "", ""} << QStringList{"", "", "", "", "", ""};
    QTest::newRow("5 makes") << 5 << QStringList{"Марка", "Модель", "", "", "", ""}
        << QStringList{"Edit1", "DBLookupComboBox2", "", "", "", ""}
        << QStringList{"", "DSModel/ID_MOD/NameMod", "", "", "", ""};
    QTest::newRow("6 models") << 6 << QStringList{"Модель", "Год", "Тип кузова", "", "", ""}
        << QStringList{"Edit1", "Edit2", "DBLookupComboBox3", "", "", ""}
        << QStringList{"", "", "DSTipK/ID_TK/NameTK", "", "", ""};
    QTest::newRow("7 companies") << 7 << QStringList{"Страховая компания", "", "", "", "", ""}
        << QStringList{"Edit1", "", "", "", "", ""} << QStringList{"", "", "", "", "", ""};
    QTest::newRow("8 event types") << 8 << QStringList{"Тип страхового случая", "", "", "", "", ""}
        << QStringList{"Edit1", "", "", "", "", ""} << QStringList{"", "", "", "", "", ""};
    QTest::newRow("9 body types") << 9 << QStringList{"Тип кузова", "", "", "", "", ""}
        << QStringList{"Edit1", "", "", "", "", ""} << QStringList{"", "", "", "", "", ""};
    // The number in an input's name is not its row: DateTimePicker4 stands in row 2 here and for
    // the cars, while the owners have DateTimePicker2 in row 4. The expected names must be read
    // from the layout, not worked out from the row.
    QTest::newRow("10 policies") << 10 << QStringList{"Страховая компания", "Дата страховки", "Госномер", "", "", ""}
        << QStringList{"DBLookupComboBox1", "DateTimePicker4", "DBLookupComboBox3", "", "", ""}
        << QStringList{"DSStrahovayaK/ID_SK/NameSK", "", "DSAvtomobil/ID_AM/Gosnomer", "", "", ""};
}

void tst_TAddTable::layoutOfEveryTag()
{
    QFETCH(int, tag);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, inputs);
    QFETCH(QStringList, lists);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);

    TAddTable editor;
    editor.setMode(addMode);
    // A layout owes nothing to the one before: lay out the cars first, which use every row.
    EditTag = 1;
    // Called directly, this lays out the cars while the form is still hidden. The show below then
    // lays the same form out again for the tag under test, so a caption or input left over from
    // the cars would be found.
    editor.FormShow();
    EditTag = tag;
    editor.show();

    for (int row = 1; row <= 6; ++row) {
        const int i = row - 1;
        QLabel* label = editor.label(row);
        QCOMPARE(label->text(), captions[i]);
        // isVisible is true only when the form itself is on the screen too, so this check has a
        // meaning only after show.
        QCOMPARE(label->isVisible(), !captions[i].isEmpty());
        // The visible inputs are collected and compared as a whole list. Looking only for the
        // expected one would miss a second input left visible at the same place in the row.
        QStringList visible;
        for (QWidget* w : inputsOfRow(editor, row))
            if (w->isVisible())
                visible << w->objectName();
        QCOMPARE(visible, inputs[i].isEmpty() ? QStringList() : QStringList{inputs[i]});
        // A hidden row has no input to find by name, so the checks of the accessible name, the
        // buddy and the binding end here for it.
        if (inputs[i].isEmpty())
            continue;
        QWidget* input = editor.findChild<QWidget*>(inputs[i]);
        // The same widget serves several tags under different captions: Edit1 is the year of a car
        // and the name of an owner. Its accessible name and the label's buddy therefore have to
        // follow the layout each time.
        QCOMPARE(input->accessibleName(), captions[i]);
        QCOMPARE(label->buddy(), input);
        if (auto* l = qobject_cast<TDBLookupComboBox*>(input))
            QCOMPARE(bindingOf(l), lists[i]);
    }
}

void tst_TAddTable::formGeometryFocusAndInitialDates()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    EditTag = 2;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();

    QCOMPARE(editor.size(), QSize(211, 487));
    for (int row = 1; row <= 6; ++row) {
        // Rows stand 64 pixels apart. Row 3 has its label at y = 16 + 128 = 144 and its input at
        // 40 + 128 = 168; row 6 has its input at 360, which ends at 381, above the buttons at 408.
        QCOMPARE(editor.label(row)->pos(), QPoint(8, 16 + 64 * (row - 1)));
        for (QWidget* w : inputsOfRow(editor, row))
            QCOMPARE(w->geometry(), QRect(8, 40 + 64 * (row - 1), 177, 21));
    }
    QCOMPARE(editor.Button1->text(), QStringLiteral("Записать"));
    QCOMPARE(editor.Button1->geometry(), QRect(16, 408, 75, 25));
    QCOMPARE(editor.Button2->text(), QStringLiteral("Закрыть"));
    QCOMPARE(editor.Button2->geometry(), QRect(112, 408, 75, 25));

    // The clerk types at once into the first input; Tab keeps the form's order.
    QCOMPARE(editor.focusWidget(), editor.Edit1);
    const QStringList order{"Button1", "Button2", "Edit1", "Edit2", "Edit3", "DBLookupComboBox1",
                            "DBLookupComboBox2", "DBLookupComboBox3", "Edit6", "DBLookupComboBox4",
                            "DBLookupComboBox5", "DBLookupComboBox6", "DateTimePicker2",
                            "DateTimePicker3", "DateTimePicker4"};
    QStringList chain;
    // The focus chain is a ring through all widgets of the window, labels and inner parts
    // included. The walk starts at Button1, keeps only the names in the expected list, each at its
    // first meeting, and stops once it has as many as the list. Every name in the list must
    // therefore belong to a widget of this form.
    for (QWidget* w = editor.Button1; chain.size() < order.size(); w = w->nextInFocusChain())
        if (order.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    QCOMPARE(chain, order);

    // The owner's two dates start today; the hidden picker keeps the form's stored date.
    const QDate today = QDate::currentDate();
    // Yesterday is accepted as well, because midnight may pass between the showing of the form and
    // the reading of the clock here.
    for (TDateTimePicker* p : {editor.DateTimePicker2, editor.DateTimePicker3})
        QVERIFY2(p->date() == today || p->date() == today.addDays(-1), qPrintable(p->objectName()));
    QCOMPARE(editor.DateTimePicker4->date(), QDate(2013, 5, 15));
    QCOMPARE(editor.DateTimePicker4->text(), QStringLiteral("15.05.2013"));
}

void tst_TAddTable::enterPressesOnlyTheFocusedButton()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    EditTag = 3;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    editor.Edit1->setText("Зелёный");

    // The colour is already filled in, so a press of the save button from here would be heard as a
    // message. Silence shows that Return in an edit box reaches neither the save nor the check for
    // empty fields.
    editor.Edit1->setFocus();
    QTest::keyClick(editor.Edit1, Qt::Key_Return);
    QVERIFY(messages.isEmpty());
    editor.Button1->setFocus();
    QTest::keyClick(editor.Button1, Qt::Key_Return);
    QCOMPARE(messages, QStringList{"Данные добавлены"});
    QVERIFY(editor.isVisible());
}

void tst_TAddTable::changeModeLoadsACar()
{
    TestRegistry t;
    addExtras(t.m, t.db, t.reg);
    // The empty key makes the procedure insert a car and not change one. The key it was given is
    // then read back by the plate number, which no other car of the test registry may share.
    callProc(t.m, "SPInsEdit_Avtomobil",
             {{"@ID_AM", ""}, {"@God", "2015"}, {"@DataAM", "03.02.2014"}, {"@Gosnomer", "В777ОР"},
              {"@FK_M", t.reg.keys["make"]}, {"@FK_C", t.reg.keys["white"]}, {"@FK_AV", t.reg.keys["owner2"]}});
    const QString car = t.db.scalar("SELECT \"ID_AM\" FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'В777ОР'");
    // The car was written through the procedure, so the open dataset has to be read again before
    // moveTo can find it. The editor in change mode loads whatever row is current there.
    reopenAll(t.m);
    QVERIFY(moveTo(t.m.ADOAvtomobil, "ID_AM", car));

    EditTag = 1;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();

    QCOMPARE(editor.Edit1->text(), QStringLiteral("2015"));
    QCOMPARE(editor.DateTimePicker4->date(), QDate(2014, 2, 3));
    QCOMPARE(editor.Edit3->text(), QStringLiteral("В777ОР"));
    // The expected key is built in the type the lookup holds: a 64-bit number for the make and the
    // colour, text for the owner. The text shown is checked besides, since a right key could still
    // stand beside a wrong name.
    QCOMPARE(editor.DBLookupComboBox4->keyValue(), QVariant(t.reg.keys["make"].toLongLong()));
    // The make told apart by its model.
    QCOMPARE(editor.DBLookupComboBox4->text(), QStringLiteral("Лада — Вектор"));
    QCOMPARE(editor.DBLookupComboBox5->keyValue(), QVariant(t.reg.keys["white"].toLongLong()));
    QCOMPARE(editor.DBLookupComboBox5->text(), QStringLiteral("Белый"));
    QCOMPARE(editor.DBLookupComboBox6->keyValue(), QVariant(t.reg.keys["owner2"].toString()));
    QCOMPARE(editor.DBLookupComboBox6->text(), QStringLiteral("Петров П. П."));
    // Inputs outside the layout stay as they were.
    QVERIFY(editor.Edit2->text().isEmpty());
    // DateTimePicker2 is not part of the cars' layout, so it keeps the date stored in the form and
    // takes neither today's date nor the car's.
    QCOMPARE(editor.DateTimePicker2->date(), QDate(2013, 5, 15));
}

void tst_TAddTable::changeModeLoadsAPolicy()
{
    TestRegistry t;
    addExtras(t.m, t.db, t.reg);
    reopenAll(t.m);
    // The editor is given no key of the policy to change: the current row of ADOStrahovka is the
    // only link between the list and the editor.
    QVERIFY(moveTo(t.m.ADOStrahovka, "ID_S", t.reg.keys["policy"]));

    EditTag = 10;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();

    QCOMPARE(editor.DBLookupComboBox1->keyValue(), QVariant(t.reg.keys["company"].toLongLong()));
    QCOMPARE(editor.DBLookupComboBox1->text(), QStringLiteral("Надёжная"));
    QCOMPARE(editor.DateTimePicker4->date(), QDate(2013, 5, 20));
    QCOMPARE(editor.DBLookupComboBox3->keyValue(), QVariant(t.reg.keys["car"].toString()));
    QCOMPARE(editor.DBLookupComboBox3->text(), QStringLiteral("А123ВС"));
}

void tst_TAddTable::changeModeOnAnEmptyTable_data()
{
    // Between them the three tags cover each kind of input without a current row: owners have edit
    // boxes and dates, makes an edit box and a lookup, policies lookups and a date.
    QTest::addColumn<int>("tag");
    QTest::newRow("owners") << 2;
    QTest::newRow("makes") << 5;
    QTest::newRow("policies") << 10;
}

void tst_TAddTable::changeModeOnAnEmptyTable()
{
    QFETCH(int, tag);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    EditTag = tag;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();

    // With no row to load from, the shown edit boxes and lookups must be empty and the shown
    // pickers stand at 30.12.1899, not at today or at the form's stored date. Hidden inputs are
    // passed over, as loading does not concern them.
    for (int row = 1; row <= 6; ++row)
        for (QWidget* w : inputsOfRow(editor, row)) {
            if (!w->isVisible())
                continue;
            if (auto* e = qobject_cast<QLineEdit*>(w))
                QCOMPARE(e->text(), QString());
            else if (auto* l = qobject_cast<TDBLookupComboBox*>(w))
                QCOMPARE(l->text(), QString());
            else if (auto* p = qobject_cast<TDateTimePicker*>(w))
                QCOMPARE(p->date(), QDate(1899, 12, 30));
        }
}

void tst_TAddTable::saveOfEveryTag_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("record");       // the registry's record that change mode changes
    QTest::addColumn<QString>("columns");      // SQL of the saved values as one text
    QTest::addColumn<QString>("expected");

    // An input is written as "name=value". A word in braces, such as {make}, stands for a key of
    // the test registry, which is known only once that registry has been made, so it is put in
    // when the test runs and not here.
    struct Case {
        const char* name;
        int tag;
        QStringList inputs;
        const char* table;
        const char* keyColumn;
        const char* record;
        const char* columns;
        const char* expected;
    };
    // The columns of a record are joined with | into one text, so a single scalar compares the
    // whole record. For the cars, 03.02.2014 typed into the picker must come back as 2014-02-03,
    // which also shows that day and month were not swapped.
    const Case cases[] = {
        {"1 cars", 1,
         {"Edit1=2015", "DateTimePicker4=03.02.2014", "Edit3=В777ОР", "DBLookupComboBox4={make}",
          "DBLookupComboBox5={white}", "DBLookupComboBox6={owner2}"},
         "Avtomobil", "ID_AM", "car",
         R"("God" || '|' || "DataAM" || '|' || "Gosnomer" || '|' || "ID_M" || '|' || "ID_C" || '|' || "ID_AV")",
         "2015|2014-02-03|В777ОР|{make}|{white}|{owner2}"},
        {"2 owners", 2,
         {"Edit1=Сидоров С. С.", "Edit2=Москва", "Edit3=555-01", "DateTimePicker2=01.03.2012",
          "DateTimePicker3=02.04.2011", "Edit6=CE"},
         "Avtovladelec", "ID_AV", "owner",
         R"("FIO" || '|' || "Adres" || '|' || "Telefon" || '|' || "DataR" || '|' || "DataVU" || '|' || "KatVU")",
         "Сидоров С. С.|Москва|555-01|2012-03-01|2011-04-02|CE"},
        {"3 colours", 3, {"Edit1=Зелёный"}, "Cvet", "ID_C", "colour", R"("NameC")", "Зелёный"},
        {"5 makes", 5, {"Edit1=Москвич", "DBLookupComboBox2={model2}"}, "Marka", "ID_M", "make",
         R"("NameM" || '|' || "ID_MOD")", "Москвич|{model2}"},
        {"6 models", 6, {"Edit1=Калина", "Edit2=2004", "DBLookupComboBox3={sedan}"}, "Model", "ID_MOD",
         "model", R"("NameMod" || '|' || "GodMod" || '|' || "ID_TK")", "Калина|2004|{sedan}"},
        {"7 companies", 7, {"Edit1=Росгосстрах"}, "StrahovayaK", "ID_SK", "company", R"("NameSK")",
         "Росгосстрах"},
        {"8 event types", 8, {"Edit1=Град"}, "TipSS", "ID_TSS", "tipss", R"("NameTSS")", "Град"},
        {"9 body types", 9, {"Edit1=Пикап"}, "TipK", "ID_TK", "tipk", R"("NameTK")", "Пикап"},
        {"10 policies", 10,
         {"DBLookupComboBox1={company2}", "DateTimePicker4=07.08.2014", "DBLookupComboBox3={car}"},
         "Strahovka", "ID_S", "policy", R"("ID_SK" || '|' || "DataS" || '|' || "ID_AM")",
         "{company2}|2014-08-07|{car}"},
    };
    // Nine tables in two modes give 18 rows, named for instance "3 colours, change". The inputs
    // and the expected text are the same in both modes; only the way the record is found
    // afterwards differs.
    for (const Case& c : cases)
        for (bool adding : {true, false})
            QTest::addRow("%s, %s", c.name, adding ? "add" : "change")
                << c.tag << adding << c.inputs << c.table << c.keyColumn << c.record << c.columns
                << c.expected;
}

void tst_TAddTable::saveOfEveryTag()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(QStringList, inputs);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, record);
    QFETCH(QString, columns);
    QFETCH(QString, expected);
    TestRegistry t;
    addExtras(t.m, t.db, t.reg);
    reopenAll(t.m);
    expected = expand(expected, t.reg);
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    const int before = t.db.scalar(count).toInt();
    // The record to change is the current row of the table's dataset.
    QString datasetName = "ADO" + table;
    // Done in add mode too, though only change mode needs it: an add that passed the current
    // record's key would change that record, and the count below would not rise.
    QVERIFY(moveTo(*t.m.dataset(datasetName), keyColumn, t.reg.keys[record]));

    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    fill(editor, inputs, t.reg);
    // The handler is called directly, so the save does not depend on focus or on mouse events.
    // When it returns, the message has been given and the transaction must be over.
    editor.Button1Click();

    QCOMPARE(messages, QStringList{adding ? "Данные добавлены" : "Данные изменены"});
    QVERIFY(!t.m.ADOAvto.inTransaction());
    QVERIFY(editor.isVisible());
    if (adding) {
        // Both checks are needed. The count must rise by one, and exactly one record may hold the
        // typed values, so the values in the data must differ from those the test registry already
        // has.
        QCOMPARE(t.db.scalar(count).toInt(), before + 1);
        QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE %2 = '%3'")
                               .arg(table, columns, expected)),
                 QStringLiteral("1"));
    } else {
        // A change is looked up by the key the record had before, and the count must stay: a save
        // that inserted a new record and left the old one as it was would fail here twice.
        QCOMPARE(t.db.scalar(count).toInt(), before);
        QCOMPARE(t.db.scalar(QStringLiteral("SELECT %1 FROM \"%2\" WHERE \"%3\" = '%4'")
                               .arg(columns, table, keyColumn, t.reg.keys[record].toString())),
                 expected);
    }
}

// Parameters keep their last value between calls: an add after a change must
// still pass the empty key, and a second press adds a second record once the
// clerk has said that it is meant.
void tst_TAddTable::everySaveSetsEveryParameter()
{
    QStringList questions;
    const QuestionSink previous = setQuestionSink([&questions](const QString& text) {
        // Returning true is the clerk's yes, so the second press goes on to save the duplicate.
        questions << text;
        return true;
    });
    // The guard puts the former question sink back on every way out. A failed QCOMPARE returns
    // from the function at once, and the sink refers to the local list of questions.
    const auto restore = qScopeGuard([&] { setQuestionSink(previous); });
    TestRegistry t;
    reopenAll(t.m);
    const QString colour = t.reg.keys["colour"].toString();
    QVERIFY(moveTo(t.m.ADOCvet, "ID_C", colour));
    const int before = t.db.scalar("SELECT count(*) FROM \"Cvet\"").toInt();

    EditTag = 3;
    {
        TAddTable editor;
        editor.setMode(changeMode);
        editor.show();
        editor.Edit1->setText("Коралловый");
        editor.Button1Click();
    }
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    editor.Edit1->setText("Зелёный");
    editor.Button1Click();
    editor.Button1Click();

    // The extra parentheses keep the commas inside the braces from being taken by the macro as
    // further arguments.
    QCOMPARE(messages, (QStringList{"Данные изменены", "Данные добавлены", "Данные добавлены"}));
    // One question for two adds: at the first press no «Зелёный» exists yet, and only the second
    // finds the record that the first one made.
    QCOMPARE(questions, QStringList{"Запись «Зелёный» уже есть в реестре. Всё равно записать?"});
    QCOMPARE(t.db.scalar("SELECT count(*) FROM \"Cvet\"").toInt(), before + 2);
    QCOMPARE(t.db.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Зелёный'"), QStringLiteral("2"));
    // The colour changed first must still be «Коралловый». Had the adds passed the key left over
    // from the change, this record would have been renamed and the count would not have risen by
    // two.
    QCOMPARE(t.db.scalar("SELECT \"NameC\" FROM \"Cvet\" WHERE \"ID_C\" = " + colour),
             QStringLiteral("Коралловый"));
}

// The opener's EditTag is the editor's own from its showing: another window
// that sets it meanwhile does not turn a colour into a body type.
void tst_TAddTable::savesForTheTagItWasOpenedFor()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDataModule2& m = *module;
    makeRegistry(m, db);
    reopenAll(m);

    EditTag = 3;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    editor.Edit1->setText("Лиловый");
    // Colours and body types are both edited through Edit1 alone, so a save that read EditTag
    // again would succeed with the same message and put the name into the wrong table. That is why
    // both tables are counted below.
    EditTag = 9;
    editor.Button1Click();

    QCOMPARE(messages, QStringList{"Данные добавлены"});
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = 'Лиловый'"), QStringLiteral("1"));
    QCOMPARE(db.scalar("SELECT count(*) FROM \"TipK\" WHERE \"NameTK\" = 'Лиловый'"), QStringLiteral("0"));
}

void tst_TAddTable::validation_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("saved");   // SQL that counts 1 when the record was saved as typed

    QTest::newRow("empty edit box") << 3 << QStringList{"Edit1="} << "Не все поля заполнены!" << "";
    QTest::newRow("last edit box of the list empty") << 2
        << QStringList{"Edit1=Сидоров", "Edit2=Москва", "Edit3=1", "Edit6="}
        << "Не все поля заполнены!" << "";
    // The key is a number that belongs to no model, so the lookup has a key but nothing to show
    // for it.
    QTest::newRow("lookup key matching no row") << 5
        << QStringList{"Edit1=Москвич", "DBLookupComboBox2={nowhere}"} << "Не все поля заполнены!" << "";
    // The body type exists and its key is valid, but its name is empty. A key alone is thus not
    // enough for the field to count as filled.
    QTest::newRow("lookup row with an empty name") << 6
        << QStringList{"Edit1=Калина", "Edit2=2004", "DBLookupComboBox3={nameless}"}
        << "Не все поля заполнены!" << "";
    // DBLookupComboBox1 is left untouched and the car is chosen, so only the missing company can
    // be the cause of the refusal.
    QTest::newRow("nothing chosen in a lookup") << 10
        << QStringList{"DBLookupComboBox3={car}"} << "Не все поля заполнены!" << "";
    QTest::newRow("blanks count as filled and are kept") << 3 << QStringList{"Edit1=   "}
        << "Данные добавлены" << "SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" = '   '";
    // The test sets neither picker, so they keep the dates given at showing. The date in braces is
    // put into the SQL after the save.
    QTest::newRow("dates never stop a save") << 2
        << QStringList{"Edit1=Сидоров", "Edit2=Москва", "Edit3=1", "Edit6=B"} << "Данные добавлены"
        << "SELECT count(*) FROM \"Avtovladelec\" WHERE \"FIO\" = 'Сидоров' AND \"DataR\" = '{DateTimePicker2}'";
}

void tst_TAddTable::validation()
{
    QFETCH(int, tag);
    QFETCH(QStringList, inputs);
    QFETCH(QString, message);
    QFETCH(QString, saved);
    TestRegistry t;
    t.db.exec("INSERT INTO \"TipK\" (\"NameTK\") VALUES ('')");
    // These two keys are added to the registry's own before fill runs, because the data rows name
    // them in braces like any other key.
    t.reg.keys["nameless"] = t.db.scalar("SELECT \"ID_TK\" FROM \"TipK\" WHERE \"NameTK\" = ''").toLongLong();
    t.reg.keys["nowhere"] = qint64(999999);
    reopenAll(t.m);

    EditTag = tag;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    fill(editor, inputs, t.reg);
    // A check that fails stops before the transaction: nothing reaches a procedure.
    const std::vector<QVariant> params = parameterValues(t.m);
    editor.Button1Click();

    QCOMPARE(messages, QStringList{message});
    QVERIFY(!t.m.ADOAvto.inTransaction());
    // An empty query marks a row where the save must be stopped, and then the parameters must be
    // as they were. Otherwise the record is counted with the date read from the picker itself, so
    // a change of day during the test does no harm.
    if (saved.isEmpty())
        QVERIFY(parameterValues(t.m) == params);
    else
        QCOMPARE(t.db.scalar(saved.replace("{DateTimePicker2}", editor.DateTimePicker2->date().toString(Qt::ISODate))),
                 QStringLiteral("1"));
}

void tst_TAddTable::refusalIsRolledBack_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("message");
    // The two messages differ by the space after the full stop: the add has none, the change has
    // one. They are compared letter by letter, so evening them out in one place alone breaks this
    // test.
    QTest::newRow("add") << true << "Невозможно выполнить.Повторите.";
    QTest::newRow("change") << false << "Невозможно выполнить. Повторите.";
}

// A name longer than its column is passed whole and refused by the database.
void tst_TAddTable::refusalIsRolledBack()
{
    QFETCH(bool, adding);
    QFETCH(QString, message);
    TestRegistry t;
    reopenAll(t.m);
    const QString colour = t.reg.keys["colour"].toString();
    QVERIFY(moveTo(t.m.ADOCvet, "ID_C", colour));
    const QString before = t.db.scalar("SELECT count(*) FROM \"Cvet\"");

    EditTag = 3;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    // The editor must not shorten the text on its way: the parameter is checked below to hold all
    // 51 letters, so the refusal comes from the database and not from the form.
    const QString overlong(51, QChar(u'Ж'));
    editor.Edit1->setText(overlong);
    editor.Button1Click();

    QCOMPARE(messages, QStringList{message});
    QCOMPARE(t.m.SPInsEdit_Cvet.paramByName("@NameC").value().toString(), overlong);
    // After a refusal no transaction may stay open, or the next save would start inside it. The
    // count and the old name show that nothing was kept, while the typed text stays in the open
    // editor for the clerk to correct.
    QVERIFY(!t.m.ADOAvto.inTransaction());
    QCOMPARE(t.db.scalar("SELECT count(*) FROM \"Cvet\""), before);
    QCOMPARE(t.db.scalar("SELECT \"NameC\" FROM \"Cvet\" WHERE \"ID_C\" = " + colour), QStringLiteral("Оранжевый"));
    QCOMPARE(editor.Edit1->text(), overlong);
    QVERIFY(editor.isVisible());
}

void tst_TAddTable::unknownTagDoesNothing_data()
{
    QTest::addColumn<int>("tag");
    // 4 is the gap between colours and makes, 0 lies below the first tag and 11 above the last.
    QTest::newRow("4") << 4;
    QTest::newRow("0") << 0;
    QTest::newRow("11") << 11;
}

void tst_TAddTable::unknownTagDoesNothing()
{
    QFETCH(int, tag);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDataModule2& m = *module;
    // Taken before the editor exists, so both the showing and the press are covered by the
    // comparison at the end.
    const std::vector<QVariant> params = parameterValues(m);

    EditTag = tag;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    editor.Edit1->setText("Зелёный");
    editor.Button1Click();

    QVERIFY(messages.isEmpty());
    QVERIFY(!m.ADOAvto.inTransaction());
    for (int row = 1; row <= 6; ++row)
        QVERIFY(editor.label(row)->text().isEmpty());
    QVERIFY(parameterValues(m) == params);
}

void tst_TAddTable::closingReloadsOnlyOpenWindows_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Закрыть") << "button";
    QTest::newRow("close box") << "close";
    QTest::newRow("Escape") << "escape";
}

void tst_TAddTable::closingReloadsOnlyOpenWindows()
{
    QFETCH(QString, how);
    TestRegistry t;
    reopenAll(t.m);
    // Colours and makes have windows open; the body types have none.
    OpenFlags[2] = OpenFlags[4] = true;
    t.m.ADOCvet.setRecNo(t.m.ADOCvet.recordCount() - 1);
    t.m.ADOTipK.setRecNo(t.m.ADOTipK.recordCount() - 1);
    // Written straight to the database, so the open dataset does not know of it. Its record count
    // can agree with the table's at the end only if closing the editor has read the colours again.
    t.db.exec("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Зелёный')");
    // The current colour is remembered by its key and not by its row number, since a new record
    // may shift the rows when the list is read again.
    const QString colour = t.m.ADOCvet.fieldByName("ID_C").asString();
    // A QSignalSpy cannot be copied or moved, so the map holds pointers. The spies are made after
    // the rows were moved and count only what the editor causes.
    std::map<QString, std::unique_ptr<QSignalSpy>> reloads;
    for (db::Dataset* d : std::initializer_list<db::Dataset*>{&t.m.ADOAvtomobil, &t.m.ADOAvtovladelec, &t.m.ADOCvet,
             &t.m.ADOMarka, &t.m.ADOModel, &t.m.ADOStrahovayaK, &t.m.ADOStrahovka, &t.m.ADOTipK, &t.m.ADOTipSS, &t.m.VSPStrahS})
        reloads[d->objectName()] = std::make_unique<QSignalSpy>(d, &db::Dataset::rowsChanged);
    const int tipkRow = t.m.ADOTipK.recNo();

    EditTag = 3;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    if (how == "button")
        editor.Button2->click();
    else if (how == "close")
        editor.close();
    else
        QTest::keyClick(&editor, Qt::Key_Escape);

    QVERIFY(!editor.isVisible());
    // Only whether a dataset signalled matters, not how often, as one reload may signal more than
    // once. Of the ten datasets watched, just the two with open windows may have done so.
    for (const auto& [name, spy] : reloads)
        QCOMPARE(spy->count() > 0, name == "ADOCvet" || name == "ADOMarka");
    // Nothing was saved: the colour that was current is current again.
    QCOMPARE(t.m.ADOCvet.fieldByName("ID_C").asString(), colour);
    QCOMPARE(t.db.scalar("SELECT count(*) FROM \"Cvet\"").toInt(), t.m.ADOCvet.recordCount());
    QCOMPARE(t.m.ADOTipK.recNo(), tipkRow);
    QVERIFY(messages.isEmpty());
}

void tst_TAddTable::closingReloadsInOrder()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDataModule2& m = *module;
    for (int tag : {1, 2, 3, 5, 6, 7, 8, 9, 10})
        OpenFlags[std::size_t(tag - 1)] = true;
    QStringList reopened;
    for (db::Dataset* d : std::initializer_list<db::Dataset*>{&m.ADOAvtomobil, &m.ADOAvtovladelec, &m.ADOCvet,
             &m.ADOMarka, &m.ADOModel, &m.ADOStrahovayaK, &m.ADOStrahovka, &m.ADOTipK, &m.ADOTipSS, &m.VSPStrahS})
        connect(d, &db::Dataset::rowsChanged, this, [&reopened, d] {
            // A signal from a dataset that is closed at that moment is left out, so each reload
            // appears in the list once, when the rows are there again.
            if (d->active())
                reopened << d->objectName();
        });

    EditTag = 9;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    editor.close();

    // This is the order of the tags, 1 to 10 without 4, whichever tag the editor was opened for.
    // VSPStrahS is watched as well and must be absent, as no flag stands for it.
    QCOMPARE(reopened, (QStringList{"ADOAvtomobil", "ADOAvtovladelec", "ADOCvet", "ADOMarka", "ADOModel",
                                    "ADOStrahovayaK", "ADOTipSS", "ADOTipK", "ADOStrahovka"}));
}

void tst_TAddTable::closingSaysItReloaded_data()
{
    QTest::addColumn<bool>("policies");
    QTest::newRow("policies left") << true;
    QTest::newRow("no policy left") << false;
}

// The editor sets no other window's buttons: it says that it closed once the
// policies were read anew, and the opener's policy window sets its own.
void tst_TAddTable::closingSaysItReloaded()
{
    QFETCH(bool, policies);
    TestRegistry t;
    if (!policies)
        t.db.exec("DELETE FROM \"StrahovoyS\"; DELETE FROM \"Strahovka\"");
    // Index 9 is tag 10, the policies. It is set although the editor is opened for colours: what
    // is reloaded depends on the open windows, not on the table edited.
    OpenFlags[9] = true;
    QSignalSpy cases(&t.m.VSPStrahS, &db::Dataset::rowsChanged);

    EditTag = 3;
    TAddTable editor;
    editor.setMode(addMode);
    QList<int> policiesWhenSaid;
    // The count is taken inside the handler, so it tells what the dataset held at the moment of
    // the signal. Reading it after close would not show whether the reload came first.
    connect(&editor, &TAddTable::closedAndReloaded, this,
            [&] { policiesWhenSaid << t.m.ADOStrahovka.recordCount(); });
    editor.show();
    QVERIFY(policiesWhenSaid.isEmpty());
    editor.close();

    QCOMPARE(policiesWhenSaid.size(), 1);
    QCOMPARE(policiesWhenSaid[0] > 0, policies);
    // The insurance cases are not read again by the editor, even with the policy window open; that
    // is left to whoever receives the signal.
    QCOMPARE(cases.count(), 0);
}

void tst_TAddTable::saveIntoAMovedRegistry_data()
{
    QTest::addColumn<QString>("fate");
    // The three fates differ in what stands at the path afterwards: nothing after rm, nothing
    // after mv though the file lives on under another name, and a different file with the same
    // contents after the copy.
    QTest::newRow("rm") << "rm";
    QTest::newRow("mv") << "mv";
    QTest::newRow("another copy moved in") << "copy";
}

// The registry's file taken away while the editor is open: the save is
// refused with its reason, once, and closing the editor says nothing more.
void tst_TAddTable::saveIntoAMovedRegistry()
{
    QFETCH(QString, fate);
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file of the embedded registry");
    TestDb db(TestDb::Backend::Sqlite);
    TestModule module(db);
    TDataModule2& m = *module;
    OpenFlags[2] = true;
    const int colours = m.ADOCvet.recordCount();
    // The C functions remove and rename take the name as bytes in the file system's encoding,
    // hence encodeName here and decodeName for the SQL text.
    const QByteArray path = QFile::encodeName(db.settings().sqlitePath);
    const QByteArray other = path + ".copy";
    // The copy through SQLite itself, which keeps the program's locks.
    db.exec(QStringLiteral("VACUUM INTO '%1'").arg(QFile::decodeName(other)));
    if (fate == "rm")
        QCOMPARE(std::remove(path.constData()), 0);
    else
        QCOMPARE(fate == "mv" ? std::rename(path.constData(), path + ".moved") : std::rename(other, path), 0);
    QList<Shown> shown;
    // The detailed sink collects the reason beside the message. It writes to a local list, so it
    // is taken off before the comparisons below.
    setDetailedMessageSink(collectShown(shown));
    EditTag = 3;
    {
        TAddTable editor;
        editor.setMode(addMode);
        editor.show();
        // The value has no word in braces, so an empty registry of keys will do.
        fill(editor, {"Edit1=Синий"}, Registry{});
        editor.Button1Click();
        editor.Button2->click();
        QVERIFY(!editor.isVisible());
    }
    setDetailedMessageSink({});
    QCOMPARE(shown, (QList<Shown>{{"Невозможно выполнить.Повторите.", "файл реестра перемещён или удалён"}}));
    QVERIFY(!m.ADOAvto.inTransaction());
    // Colours are marked as open, so closing asks for their reload although the registry is gone.
    // The dataset must stay open with the rows it had, so that the clerk's list does not go blank.
    QVERIFY(m.ADOCvet.active());
    QCOMPARE(m.ADOCvet.recordCount(), colours);
    // SQLite can create an empty database where a file is missing. A file at the path after rm or
    // mv would mean that the program had opened a new registry in place of the lost one.
    QCOMPARE(QFile::exists(db.settings().sqlitePath), fate == "copy");
}

// The process's locks on the registry dropped (a descriptor of each of its
// files opened and closed), then another program writes and closes, which
// removes the journal: the save is refused with the mode's message and the
// reason, the editor stays open with what the clerk typed, and saving again
// puts it into the file beside the other program's change.
void tst_TAddTable::saveAfterLostLocks()
{
    if (TestDb::currentBackend() != TestDb::Backend::Sqlite)
        QSKIP("a file of the embedded registry");
    TestDb db(TestDb::Backend::Sqlite);
    TestModule module(db);
    OpenFlags[2] = true;
    const QString path = db.settings().sqlitePath;
    // Runs one statement in the sqlite3 shell and gives its trimmed output. An insert prints
    // nothing, so an empty text means success and "failed" cannot be mistaken for it. The shell
    // waits up to 10 seconds for a lock, well within the 30 allowed to the process.
    const auto otherProgram = [&](const QString& sql) {
        QProcess tool;
        tool.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-cmd"),
                                               QStringLiteral(".timeout 10000"), path, sql});
        return tool.waitForFinished(30000) && tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed()
                                                                  : QStringLiteral("failed");
    };
    QList<Shown> shown;
    setDetailedMessageSink(collectShown(shown));
    EditTag = 3;
    TAddTable editor;
    editor.setMode(addMode);
    editor.show();
    fill(editor, {"Edit1=Лазурный 7"}, Registry{});
    // On POSIX systems, closing any descriptor of a file drops all the locks the process holds on
    // it, even those taken through another descriptor. Each QFile closes at the end of its turn,
    // so SQLite in this process goes on as if it still had its locks.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile file(path + QLatin1String(suffix));
        QVERIFY(file.open(QIODevice::ReadOnly));
    }
    QCOMPARE(otherProgram("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Сосед')"), QString());
    // Makes sure that the situation has come about: the shell saw no other user of the database,
    // so on closing it moved the journal into the main file and deleted it. Without this the
    // refusal below would prove nothing.
    QVERIFY(!QFile::exists(path + "-wal"));

    editor.Button1Click();
    QCOMPARE(shown, (QList<Shown>{{"Невозможно выполнить.Повторите.", "блокировки файла реестра потеряны"}}));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.findChild<QLineEdit*>("Edit1")->text(), QString("Лазурный 7"));
    // The same press again with nothing typed anew: the first refusal must have left the
    // connection in a state from which a save can succeed.
    editor.Button1Click();
    setDetailedMessageSink({});
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown[1].text, QString("Данные добавлены"));
    const QString both = "SELECT count(*) FROM \"Cvet\" WHERE \"NameC\" IN ('Лазурный 7', 'Сосед')";
    // Counted by the shell, not through the program's own connection, which could see its record
    // even if other programs could not. Two means that neither change has overwritten the other.
    QCOMPARE(otherProgram(both), QString("2"));
    editor.Button2->click();
    // Closing reloads the colours, whose window is marked as open. The count is taken once more to
    // show that this loses neither record.
    QCOMPARE(otherProgram(both), QString("2"));
}

QTEST_MAIN(tst_TAddTable)
#include "tst_taddtable.moc"
