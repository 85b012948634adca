// The case editor asks before a case the same as another one of its policy:
// the same type on the same day. The registry's policy A has its case ДТП of
// 21.05.2013; the tests give it a second one, Пожар of 24.05.2013.
#include "dbgrid.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "messages.h"
#include "policyfixture.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform8.h"
#include "tform9.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The whole text is compared, so it fixes the order and form of the record's description: the day
// as dd.MM.yyyy, then the type's name.
const QString theSameCase = QStringLiteral("Запись «21.05.2013, ДТП» уже есть в реестре. Всё равно записать?");

// What the editor's inputs hold.
struct Inputs {
    QVariant type;
    QString typeText;
    QDate date;
    // Compares all three members, so a reset key, text or date would each be noticed.
    bool operator==(const Inputs&) const = default;
};

Inputs inputsOf(TForm9* e)
{
    return {e->DBLookupComboBox1->keyValue(), e->DBLookupComboBox1->text(), e->DateTimePicker1->date()};
}

} // namespace

// Opens the case editor from the policy window, fills it, presses Button1 and checks whether a
// question was asked and what was written. The question sink set in init() records each question
// and replies with answer; openWindow() prepares two policies and, for a change, makes the second
// case current. whenCaseEditorUp() must be given its steps before the click that opens the editor.
class tst_SameCase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void askedBeforeTheSameCase_data();
    void askedBeforeTheSameCase();
    void notTheSameIsNotAsked_data();
    void notTheSameIsNotAsked();

private:
    // The window over policies A and B (01.06.2013, no cases), the list
    // showing A's cases with the second one current when `second`; null
    // when it is not.
    TForm8* openWindow(bool second);
    PolicyFixture f;
    QString a, b, fire;
    QStringList asked;
    // False by default, so a question that should not come is refused as well as recorded.
    bool answer = false;
    bool askedInTransaction = false;
    QuestionSink previous;
};

void tst_SameCase::init()
{
    f.start();
    asked.clear();
    askedInTransaction = false;
    // answer is read when the question comes, so a test may set it any time before the click. The
    // earlier sink is kept for cleanup() to put back.
    previous = setQuestionSink([this](const QString& text) {
        asked << text;
        // Stays true once set: a single question inside an open transaction is enough to fail the
        // test.
        askedInTransaction = askedInTransaction || DataModule2->ADOAvto.inTransaction();
        return answer;
    });
}

void tst_SameCase::cleanup()
{
    setQuestionSink(previous);
    f.stop();
}

TForm8* tst_SameCase::openWindow(bool second)
{
    a = f.reg.keys["policy"].toString();
    b = f.addPolicy(QStringLiteral("01.06.2013"));
    // The later date puts this case second, after the one of 21.05.2013, so one press of Down
    // reaches it.
    fire = f.addCase(a, f.typeNamed("Пожар"), QStringLiteral("24.05.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    if (second) {
        w->DBGrid1->setFocus();
        QTest::keyClick(w->DBGrid1, Qt::Key_Down);
        // QVERIFY returns without a value and cannot be used here, so null tells the caller, which
        // checks it.
        if (f.m->VSPStrahS.fieldByName("ID_SS").asString() != fire)
            return nullptr;
    }
    return w;
}

void tst_SameCase::askedBeforeTheSameCase_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("yes");
    // Four rows: adding and changing, each with both answers.
    for (bool adding : {true, false})
        for (bool yes : {false, true})
            QTest::addRow("%s, %s", adding ? "add" : "change", yes ? "Да" : "Нет") << adding << yes;
}

// "Нет" writes nothing, says nothing and leaves the inputs; "Да" writes.
void tst_SameCase::askedBeforeTheSameCase()
{
    QFETCH(bool, adding);
    QFETCH(bool, yes);
    answer = yes;
    // Adding needs no particular case; a change must work on the second one, or it would be
    // compared with itself.
    TForm8* w = openWindow(!adding);
    QVERIFY(w);
    const qint64 accident = f.typeNamed("ДТП");
    Inputs before, after;
    bool stayedOpen = false;
    f.whenCaseEditorUp([&](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(accident);
        e->DateTimePicker1->setDate(QDate(2013, 5, 21));
        before = inputsOf(e);
        e->Button1->click();
        after = inputsOf(e);
        // Taken right after Button1: the editor must still be open after either answer.
        stayedOpen = e->isVisible();
    });
    (adding ? w->ToolButton8 : w->ToolButton10)->click();

    QCOMPARE(asked, QStringList{theSameCase});
    QVERIFY(!askedInTransaction);
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QVERIFY(stayedOpen);
    QVERIFY(after == before);
    if (!yes) {
        QCOMPARE(f.messages, QStringList());
        // Two cases as before: the registry's and the one from openWindow().
        QCOMPARE(f.caseCount(a), 2);
        QCOMPARE(f.caseType(fire), f.typeNamed("Пожар"));
        QCOMPARE(f.caseDate(fire), QString("2013-05-24"));
        return;
    }
    QCOMPARE(f.messages, QStringList{adding ? "Данные добавлены" : "Данные изменены"});
    // Adding makes three; a change leaves two, now both ДТП of 21.05.2013.
    QCOMPARE(f.caseCount(a), adding ? 3 : 2);
    if (!adding) {
        QCOMPARE(f.caseType(fire), accident);
        QCOMPARE(f.caseDate(fire), QString("2013-05-21"));
    }
}

void tst_SameCase::notTheSameIsNotAsked_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<bool>("policyB");
    QTest::addColumn<QString>("type");   // empty: as loaded
    QTest::addColumn<QDate>("date");     // null: as loaded
    // Saving a case unchanged must not count the case itself as its double.
    QTest::newRow("a change keeping its type and day") << false << false << QString() << QDate();
    // The second case becomes ДТП but stays on 24.05.2013, while the other ДТП is of 21.05.2013,
    // so only the type matches.
    QTest::newRow("a change to the other's type on its own day") << false << false << "ДТП" << QDate();
    QTest::newRow("the type on another day") << true << false << "ДТП" << QDate(2013, 5, 22);
    QTest::newRow("another type on the day") << true << false << "Угон" << QDate(2013, 5, 21);
    // Both type and day match policy A's case, but the new case belongs to B; cases are compared
    // within one policy.
    QTest::newRow("the type and day on another policy") << true << true << "ДТП" << QDate(2013, 5, 21);
}

void tst_SameCase::notTheSameIsNotAsked()
{
    QFETCH(bool, adding);
    QFETCH(bool, policyB);
    QFETCH(QString, type);
    QFETCH(QDate, date);
    TForm8* w = openWindow(!adding);
    QVERIFY(w);
    // B is dated 01.06.2013, after A, so it is row 1; the click makes it the policy the new case
    // goes to.
    if (policyB)
        PolicyFixture::clickRow(w->DBGrid2, 1);
    // 0 stands for leaving the type as the editor loaded it.
    const qint64 typeKey = type.isEmpty() ? 0 : f.typeNamed(type.toUtf8().constData());
    f.whenCaseEditorUp([&](TForm9* e) {
        if (typeKey)
            e->DBLookupComboBox1->setKeyValue(typeKey);
        if (date.isValid())
            e->DateTimePicker1->setDate(date);
        e->Button1->click();
    });
    (adding ? w->ToolButton8 : w->ToolButton10)->click();

    QCOMPARE(asked, QStringList());
    QCOMPARE(f.messages, QStringList{adding ? "Данные добавлены" : "Данные изменены"});
    // B starts without cases and ends with one; A goes from two to three when adding and stays at
    // two when changing.
    QCOMPARE(f.caseCount(policyB ? b : a), policyB ? 1 : adding ? 3 : 2);
}

QTEST_MAIN(tst_SameCase)
#include "tst_samecase.moc"
