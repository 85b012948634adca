// The record editor as a clerk starts and leaves it with the keyboard, on
// each backend: a new record's dates start today and a changed one shows its
// own, the first input has the focus, and Escape asks before it drops what
// was typed and not saved.
#include "dataset.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "editorfixture.h"
#include "messages.h"
#include "registry.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testregistry.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Puts a question sink in place for one test, noting the questions.
struct Questions {
    // The sink holds `this`, so the object must stay where it is while the sink is in place.
    // `asked` is declared before `previous` and so exists before the sink is set.
    explicit Questions(bool answer)
        : previous(setQuestionSink([this, answer](const QString& text) {
              asked << text;
              return answer;
          }))
    {
    }
    // Puts back the sink that setQuestionSink() returned, also when a failed check leaves the test
    // early.
    ~Questions() { setQuestionSink(previous); }
    QStringList asked;
    QuestionSink previous;
};

} // namespace

class tst_EditorStart : public QObject {
    Q_OBJECT
private slots:
    // Qt Test's global data: each test below runs on each backend, for each of its own rows.
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void datesOfEveryLayout_data();
    void datesOfEveryLayout();
    void firstInputHasTheFocus_data();
    void firstInputHasTheFocus();
    void escape_data();
    void escape();

private:
    // The texts shown since init(), without details; a comparison with the whole list also catches
    // a message too many.
    QStringList messages;
};

void tst_EditorStart::init()
{
    messages.clear();
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_EditorStart::cleanup()
{
    setMessageSink({});
}

void tst_EditorStart::datesOfEveryLayout_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QDate>("recorded");   // what change mode shows: the registry's record
    // The rows that add have no recorded date: the test compares them with today instead.
    QTest::newRow("car's registration, add") << 1 << true << "DateTimePicker4" << QDate();
    QTest::newRow("car's registration, change") << 1 << false << "DateTimePicker4" << QDate(2013, 5, 15);
    QTest::newRow("owner's registration, add") << 2 << true << "DateTimePicker2" << QDate();
    QTest::newRow("owner's registration, change") << 2 << false << "DateTimePicker2" << QDate(2013, 1, 10);
    QTest::newRow("owner's licence, add") << 2 << true << "DateTimePicker3" << QDate();
    QTest::newRow("owner's licence, change") << 2 << false << "DateTimePicker3" << QDate(2010, 1, 1);
    QTest::newRow("policy, add") << 10 << true << "DateTimePicker4" << QDate();
    QTest::newRow("policy, change") << 10 << false << "DateTimePicker4" << QDate(2013, 5, 20);
}

// Today as the editor is shown: the day before or after a midnight in
// between counts too.
void tst_EditorStart::datesOfEveryLayout()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(QString, picker);
    QFETCH(QDate, recorded);
    TestRegistry t;
    reopenAll(t.m);

    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    // Taken on both sides of show(). If midnight falls between them, the picker may hold either
    // day and both pass.
    const QDate before = QDate::currentDate();
    editor.show();
    const QDate after = QDate::currentDate();

    auto* input = editor.findChild<TDateTimePicker*>(picker);
    // The pointer is tested first, so a picker that is not found fails the check instead of
    // crashing it. Visibility shows that the layout really uses it.
    QVERIFY(input && input->isVisible());
    if (adding)
        QVERIFY2(input->date() == before || input->date() == after, qPrintable(input->date().toString()));
    else
        QCOMPARE(input->date(), recorded);

    // What it shows is what a save writes.
    if (tag == 2 && adding) {
        // Fills the text boxes and leaves both pickers alone, so the dates saved are those the
        // editor started with.
        fill(editor, {"Edit1=Сидоров С. С.", "Edit2=Клин", "Edit3=1", "Edit6=B"}, t.reg);
        editor.Button1Click();
        QCOMPARE(messages, QStringList{"Данные добавлены"});
        // Each picker has its column: DateTimePicker2 goes to DataR, DateTimePicker3 to DataVU.
        const QString column = picker == "DateTimePicker2" ? "DataR" : "DataVU";
        // Read as text to compare with the ISO form, such as 2013-01-10. The new owner is found by
        // the name just typed.
        QCOMPARE(t.db.scalar(QStringLiteral("SELECT CAST(\"%1\" AS TEXT) FROM \"Avtovladelec\" WHERE \"FIO\" = "
                                            "'Сидоров С. С.'").arg(column)),
                 input->date().toString(Qt::ISODate));
    }
}

void tst_EditorStart::firstInputHasTheFocus_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("first");
    // The first input of each layout. For tag 10 it is a lookup, for the others a text box.
    const std::pair<int, const char*> tags[] = {{1, "Edit1"}, {2, "Edit1"}, {3, "Edit1"}, {5, "Edit1"}, {6, "Edit1"},
                                                {7, "Edit1"}, {8, "Edit1"}, {9, "Edit1"}, {10, "DBLookupComboBox1"}};
    for (const auto& [tag, first] : tags)
        for (bool adding : {true, false})
            QTest::addRow("%d, %s", tag, adding ? "add" : "change") << tag << adding << QString(first);
}

// Typed keys go to the first input at once, and a long text in it is shown
// from its beginning.
void tst_EditorStart::firstInputHasTheFocus()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(QString, first);
    TestRegistry t;
    reopenAll(t.m);

    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    editor.activateWindow();
    // A widget gets the keyboard focus only in an active window, and activation comes from the
    // window system with a delay.
    QVERIFY(QTest::qWaitForWindowActive(&editor));

    QWidget* input = editor.findChild<QWidget*>(first);
    QTRY_COMPARE(QApplication::focusWidget(), input);
    // A lookup has no text to type into, so for tag 10 the test ends with the focus.
    if (auto* e = qobject_cast<QLineEdit*>(input)) {
        QCOMPARE(e->cursorPosition(), 0);
        const QString before = e->text();
        QTest::keyClicks(QApplication::focusWidget(), "9");
        // The key must land before the old text: "ABC" becomes "9ABC". Had the focus selected the
        // text, the key would have replaced it and left "9".
        QCOMPARE(e->text(), "9" + before);
    }
}

void tst_EditorStart::escape_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QStringList>("typed");   // inputs changed before Escape
    QTest::addColumn<QString>("save");        // "saved", "refused" or "" before Escape
    QTest::addColumn<QString>("pressedIn");   // the input Escape is pressed in
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");

    const QStringList colour{"Edit1=Зелёный"};
    // The last three values are the answer, whether the question is expected, and whether the
    // editor closes. Where no question is expected the answer is Нет, so a closed editor cannot be
    // owed to a Да.
    QTest::newRow("nothing changed") << 3 << true << QStringList() << "" << "Edit1" << false << false << true;
    QTest::newRow("change mode, nothing changed") << 1 << false << QStringList() << "" << "Edit1" << false << false
                                                  << true;
    QTest::newRow("typed, Нет") << 3 << true << colour << "" << "Edit1" << false << true << false;
    QTest::newRow("typed, Да") << 3 << true << colour << "" << "Edit1" << true << true << true;
    QTest::newRow("make chosen in change mode, Нет") << 1 << false << QStringList{"DBLookupComboBox4={make2}"} << ""
                                                    << "DBLookupComboBox4" << false << true << false;
    QTest::newRow("date changed, Нет") << 2 << true << QStringList{"DateTimePicker3=01.02.2003"} << ""
                                       << "DateTimePicker3" << false << true << false;
    QTest::newRow("policy's company chosen, Да") << 10 << true << QStringList{"DBLookupComboBox1={company}"} << ""
                                                 << "DBLookupComboBox1" << true << true << true;
    // After a save nothing typed is pending, so Escape closes at once; after a refused one, in the
    // next row, it still asks.
    QTest::newRow("typed and saved") << 3 << true << colour << "saved" << "Edit1" << false << false << true;
    QTest::newRow("typed, the save refused, Нет") << 2 << true << QStringList{"Edit1=Сидоров"} << "refused" << "Edit1"
                                                  << false << true << false;
}

void tst_EditorStart::escape()
{
    QFETCH(int, tag);
    QFETCH(bool, adding);
    QFETCH(QStringList, typed);
    QFETCH(QString, save);
    QFETCH(QString, pressedIn);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    TestRegistry t;
    // A second make, so that change mode has another one to choose. It is added before
    // reopenAll(), so that the reopened datasets have it.
    callProc(t.m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "Волга"}, {"@FK_MOD", t.reg.keys["model"]}});
    // The new row's key is read back by name and stored where fill() finds it for {make2}.
    t.reg.keys["make2"] = t.db.scalar("SELECT \"ID_M\" FROM \"Marka\" WHERE \"NameM\" = 'Волга'").toLongLong();
    reopenAll(t.m);
    // Built before the editor and so destroyed after it: the sink is in place for the editor's
    // whole life.
    Questions questions(answer);

    EditTag = tag;
    TAddTable editor;
    editor.setMode(adding ? addMode : changeMode);
    editor.show();
    editor.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    fill(editor, typed, t.reg);
    if (!save.isEmpty()) {
        // The real button is clicked, as a clerk would. The refused save comes from an owner with
        // a name and nothing else.
        editor.Button1->click();
        QCOMPARE(messages, QStringList{save == "saved" ? "Данные добавлены" : "Не все поля заполнены!"});
    }

    QWidget* input = editor.findChild<QWidget*>(pressedIn);
    // Escape is pressed in the input itself, not sent to the window, so an input that kept the key
    // to itself would fail the test.
    input->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), input);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    // Compares the whole list: one question with this text, or none.
    QCOMPARE(questions.asked, asked ? QStringList{"Закрыть без сохранения?"} : QStringList());
    QCOMPARE(editor.isVisible(), !closed);
    if (!closed) {
        // The close button closes without asking.
        editor.Button2->click();
        // The editor stays open only in rows where Escape has asked once, so a count still at 1
        // means that the button added no question.
        QCOMPARE(questions.asked.size(), 1);
        QVERIFY(!editor.isVisible());
    }
}

QTEST_MAIN(tst_EditorStart)
#include "tst_editorstart.moc"
