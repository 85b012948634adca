// The case editor opened from the policy window: its initial state, adding
// and changing cases, refused writes, and what its closing reloads and shows.
#include "dateformat.h"
#include "dberror.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "dbgrid.h"
#include "messages.h"
#include "policyfixture.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform8.h"
#include "tform9.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// Change case and delete case: "ac" both shown, "--" both hidden.
QString caseButtons(TForm8* w)
{
    return QString(w->ToolButton10->isVisibleTo(w) ? "a" : "-") + (w->ToolButton12->isVisibleTo(w) ? "c" : "-");
}

QString listedFor(TDataModule2& m)
{
    return m.VSPStrahS.paramByName(QStringLiteral("@FK_S")).value().toString();
}

// What the editor showed when it came up.
struct Shown {
    QVariant type;
    QString typeText;
    QDate date;
};

} // namespace

class tst_CaseEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void initialState();
    void addWithoutTypeWritesNothing();
    void addWritesForShownPolicy_data();
    void addWritesForShownPolicy();
    void changeLoadsCaseAndWritesItBack();
    void closingReloadsListAndSetsButtons_data();
    void closingReloadsListAndSetsButtons();
    void refusedWriteRolledBack_data();
    void refusedWriteRolledBack();
    void changeWithoutCaseInsertsNothing();
    void changeActsOnShownCase();
    void failedReloadStillCloses();
    void dateTypedAfterAClick();
    void escape_data();
    void escape();

private:
    // The window with policy A (the registry's, one case) and policy B
    // (01.06.2013, no cases), the case list showing A.
    TForm8* openTwoPolicies();
    PolicyFixture f;
    QString a, b;
};

TForm8* tst_CaseEditor::openTwoPolicies()
{
    a = f.reg.keys["policy"].toString();
    b = f.addPolicy(QStringLiteral("01.06.2013"));
    f.showMain();
    return f.openWindow();
}

void tst_CaseEditor::initialState()
{
    TForm8* w = openTwoPolicies();
    // Each opening starts afresh, whatever an earlier editor was left with.
    f.whenCaseEditorUp([](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(e->DBLookupComboBox1->itemData(0));
        e->DateTimePicker1->setDate(QDate(2020, 1, 1));
    });
    w->ToolButton8->click();
    QVERIFY(!Form9);
    Shown again;
    f.whenCaseEditorUp([&](TForm9* e) {
        again = {e->DBLookupComboBox1->keyValue(), e->DBLookupComboBox1->text(), e->DateTimePicker1->date()};
    });
    w->ToolButton8->click();
    QVERIFY(!again.type.isValid());
    QVERIFY(again.typeText.isEmpty());
    QCOMPARE(again.date, QDate::currentDate());

    Form9 = new TForm9(w);
    TForm9* e = Form9;
    e->setMode(EditMode::Add);
    e->show();
    QCOMPARE(e->frameGeometry().topLeft(), QPoint(895, 400));
    QCOMPARE(e->size(), QSize(282, 289));
    QCOMPARE(e->Label1->text(), QString("Тип страхового случая"));
    QCOMPARE(e->Label2->text(), QString("Дата страхового случая"));
    QCOMPARE(e->Button1->text(), QString("Записать"));
    QCOMPARE(e->Button2->text(), QString("Закрыть"));
    QCOMPARE(e->DBLookupComboBox1->listSource(), &f.m->DSTipSS);
    QCOMPARE(e->DBLookupComboBox1->keyField(), QString("ID_TSS"));
    QCOMPARE(e->DBLookupComboBox1->listField(), QString("NameTSS"));
    QCOMPARE(e->DBLookupComboBox1->count(), f.m->ADOTipSS.recordCount());
    QVERIFY(e->DBLookupComboBox1->text().isEmpty());
    QVERIFY(!e->DBLookupComboBox1->keyValue().isValid());
    QCOMPARE(e->DateTimePicker1->date(), QDate::currentDate());

    // The focus on the type. The order stays "Записать", "Закрыть", the
    // type, the date: Tab from the type reaches the date, Shift+Tab the buttons.
    QCOMPARE(e->focusWidget(), e->DBLookupComboBox1);
    const std::pair<Qt::KeyboardModifiers, QList<QWidget*>> walks[] = {
        {Qt::NoModifier, {e->DateTimePicker1}}, {Qt::ShiftModifier, {e->Button2, e->Button1}}};
    for (const auto& [modifiers, order] : walks) {
        e->DBLookupComboBox1->setFocus(Qt::TabFocusReason);
        for (QWidget* next : order) {
            QTest::keyClick(e->focusWidget(), Qt::Key_Tab, modifiers);
            QWidget* now = e->focusWidget();
            QVERIFY2(now == next || next->isAncestorOf(now), qPrintable(next->objectName()));
        }
    }
    e->close();
}

void tst_CaseEditor::addWithoutTypeWritesNothing()
{
    TForm8* w = openTwoPolicies();
    bool inTransaction = true;
    f.whenCaseEditorUp([&](TForm9* e) {
        e->Button1->click();
        inTransaction = f.m->ADOAvto.inTransaction();
    });
    w->ToolButton8->click();
    QCOMPARE(f.messages, QStringList{"Не все поля заполнены!"});
    QVERIFY(!inTransaction);
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"StrahovoyS\""), QString("1"));
}

void tst_CaseEditor::addWritesForShownPolicy_data()
{
    QTest::addColumn<bool>("moveToOther");
    QTest::newRow("policy reached by the keyboard") << true;
    QTest::newRow("first policy") << false;
}

void tst_CaseEditor::addWritesForShownPolicy()
{
    QFETCH(bool, moveToOther);
    TForm8* w = openTwoPolicies();
    if (moveToOther) {
        w->DBGrid2->setFocus();
        QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    }
    const QString target = moveToOther ? b : a;
    const qint64 theft = f.typeNamed("Угон");
    QDate shownDate;
    f.whenCaseEditorUp([&](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(theft);
        shownDate = e->DateTimePicker1->date();
        e->Button1->click();
    });
    const QDate before = QDate::currentDate();
    w->ToolButton8->click();
    QVERIFY(shownDate == before || shownDate == QDate::currentDate());
    QCOMPARE(f.messages, QStringList{"Данные добавлены"});
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QCOMPARE(f.caseCount(target), moveToOther ? 1 : 2);
    const QString added = f.t->scalar(
        QStringLiteral("SELECT \"ID_SS\" FROM \"StrahovoyS\" WHERE \"ID_S\" = '%1' AND \"ID_TSS\" = %2").arg(target).arg(theft));
    QVERIFY(!added.isEmpty());
    // The date left as the editor opened with it: today.
    QCOMPARE(f.caseDate(added), shownDate.toString(Qt::ISODate));

    // The list shows the policy the case went to, with the new case.
    QCOMPARE(listedFor(*f.m), target);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), moveToOther ? 1 : 2);
    QCOMPARE(caseButtons(w), QString("ac"));
}

void tst_CaseEditor::changeLoadsCaseAndWritesItBack()
{
    a = f.reg.keys["policy"].toString();
    const qint64 fire = f.typeNamed("Пожар");
    const QString second = f.addCase(a, fire, QStringLiteral("24.05.2013"));
    f.showMain();
    TForm8* w = f.openWindow();
    w->DBGrid1->setFocus();
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    QCOMPARE(f.m->VSPStrahS.fieldByName("ID_SS").asString(), second);

    Shown shown;
    f.whenCaseEditorUp([&](TForm9* e) {
        shown = {e->DBLookupComboBox1->keyValue(), e->DBLookupComboBox1->text(), e->DateTimePicker1->date()};
        e->Button1->click();
    });
    w->ToolButton10->click();
    QCOMPARE(shown.type.toLongLong(), fire);
    QCOMPARE(shown.typeText, QString("Пожар"));
    QCOMPARE(shown.date, QDate(2013, 5, 24));
    QCOMPARE(f.messages, QStringList{"Данные изменены"});
    QCOMPARE(f.caseCount(a), 2);
    QCOMPARE(f.caseType(second), fire);
    QCOMPARE(f.caseDate(second), QString("2013-05-24"));

    // Now with a new type and date; the list shows them once the editor closed.
    const qint64 theft = f.typeNamed("Угон");
    w->DBGrid1->setFocus();
    QTest::keyClick(w->DBGrid1, Qt::Key_Down);
    f.whenCaseEditorUp([&](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(theft);
        e->DateTimePicker1->setDate(QDate(2013, 6, 25));
        e->Button1->click();
    });
    w->ToolButton10->click();
    QCOMPARE(f.messages.last(), QString("Данные изменены"));
    QCOMPARE(f.caseCount(a), 2);
    QCOMPARE(f.caseType(second), theft);
    QCOMPARE(f.caseDate(second), QString("2013-06-25"));
    // The changed case is current in the list read anew.
    QCOMPARE(f.m->VSPStrahS.fieldByName("ID_SS").asString(), second);
    QCOMPARE(f.m->VSPStrahS.fieldByName("NameTSS").asString(), QString("Угон"));
    QCOMPARE(db::dateToStr(f.m->VSPStrahS.fieldByName("DataSS").asDateTime().date()), QString("25.06.2013"));
}

void tst_CaseEditor::closingReloadsListAndSetsButtons_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<bool>("fill");
    enum { CloseButton, CloseBox, Escape };
    // Emptied: the list's only case is removed behind the window's back.
    QTest::newRow("emptied, Закрыть") << int(CloseButton) << false;
    QTest::newRow("emptied, close box") << int(CloseBox) << false;
    // Filled: the buttons hidden by a click on the empty policy come back.
    QTest::newRow("filled, Закрыть") << int(CloseButton) << true;
    QTest::newRow("filled, Escape") << int(Escape) << true;
}

void tst_CaseEditor::closingReloadsListAndSetsButtons()
{
    QFETCH(int, way);
    QFETCH(bool, fill);
    TForm8* w = openTwoPolicies();
    if (fill) {
        PolicyFixture::clickRow(w->DBGrid2, 1);
        QCOMPARE(caseButtons(w), QString("--"));
        f.addCase(b, f.reg.keys["tipss"].toLongLong(), QStringLiteral("02.06.2013"));
    } else {
        QCOMPARE(caseButtons(w), QString("ac"));
        f.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
    }
    bool hidden = false;
    f.whenCaseEditorUp([&](TForm9* e) {
        if (way == 0)
            e->Button2->click();
        else if (way == 1)
            e->close();
        else
            QTest::keyClick(e, Qt::Key_Escape);
        hidden = !e->isVisible();
    });
    w->ToolButton8->click();
    QVERIFY(hidden);
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(listedFor(*f.m), fill ? b : a);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), fill ? 1 : 0);
    QCOMPARE(caseButtons(w), QString(fill ? "ac" : "--"));
}

void tst_CaseEditor::refusedWriteRolledBack_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("add to a policy deleted meanwhile") << false;
    QTest::newRow("change of a case deleted meanwhile") << true;
}

void tst_CaseEditor::refusedWriteRolledBack()
{
    QFETCH(bool, change);
    TForm8* w = openTwoPolicies();
    if (change) {
        f.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
    } else {
        w->DBGrid2->setFocus();
        QTest::keyClick(w->DBGrid2, Qt::Key_Down);
        f.t->exec(QStringLiteral("DELETE FROM \"Strahovka\" WHERE \"ID_S\" = '%1'").arg(b));
    }
    const int casesBefore = f.t->scalar("SELECT count(*) FROM \"StrahovoyS\"").toInt();
    const qint64 theft = f.typeNamed("Угон");

    Form9 = new TForm9(w);
    TForm9* e = Form9;
    e->setMode(change ? EditMode::Change : EditMode::Add);
    e->show();
    e->DBLookupComboBox1->setKeyValue(theft);
    e->DateTimePicker1->setDate(QDate(2013, 7, 1));
    e->Button1->click();
    QCOMPARE(f.messages, QStringList{"Невозможно выполнить. Повторите."});
    QVERIFY(f.errors.isEmpty());
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"StrahovoyS\"").toInt(), casesBefore);
    // Still open with what the user entered.
    QVERIFY(e->isVisible());
    QCOMPARE(e->DBLookupComboBox1->keyValue().toLongLong(), theft);
    QCOMPARE(e->DateTimePicker1->date(), QDate(2013, 7, 1));
    e->close();
}

void tst_CaseEditor::changeWithoutCaseInsertsNothing()
{
    // The buttons keep their visibility between the moments that set it, so
    // "change case" can be pressed on a list emptied in the meantime.
    TForm8* w = openTwoPolicies();
    f.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
    f.m->VSPStrahS.close();
    f.m->VSPStrahS.open();
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 0);
    QVERIFY(w->ToolButton10->isVisibleTo(w));

    Shown shown;
    f.whenCaseEditorUp([&](TForm9* e) {
        shown = {e->DBLookupComboBox1->keyValue(), e->DBLookupComboBox1->text(), e->DateTimePicker1->date()};
        e->DBLookupComboBox1->setKeyValue(f.typeNamed("Угон"));
        e->Button1->click();
    });
    w->ToolButton10->click();
    QVERIFY(shown.typeText.isEmpty());
    QCOMPARE(shown.date, db::zeroDateTime().date());
    QCOMPARE(f.messages, QStringList{"Невозможно выполнить. Повторите."});
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"StrahovoyS\""), QString("0"));
    QCOMPARE(caseButtons(w), QString("--"));
}

void tst_CaseEditor::changeActsOnShownCase()
{
    TForm8* w = openTwoPolicies();
    const QString caseKey = f.reg.keys["case"].toString();
    // To B, whose list is empty, and back to A before it was read: A's list
    // is still the one shown, and the case changed is A's.
    w->DBGrid2->setFocus();
    QTest::keyClick(w->DBGrid2, Qt::Key_Down);
    QTest::keyClick(w->DBGrid2, Qt::Key_Up);
    const qint64 fire = f.typeNamed("Пожар");
    f.whenCaseEditorUp([&](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(fire);
        e->Button1->click();
    });
    w->ToolButton10->click();
    QCOMPARE(f.messages, QStringList{"Данные изменены"});
    QCOMPARE(f.caseType(caseKey), fire);
    QCOMPARE(f.caseCount(a), 1);
    QCOMPARE(f.caseCount(b), 0);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 1);
}

// The case list can no longer be read: the editor closes all the same, the
// error is reported, and the window shows no case to change or delete.
void tst_CaseEditor::failedReloadStillCloses()
{
    TForm8* w = openTwoPolicies();
    QCOMPARE(caseButtons(w), QString("ac"));
    bool hidden = false;
    f.whenCaseEditorUp([&](TForm9* e) {
        f.t->exec(QStringLiteral("ALTER TABLE \"StrahovoyS\" RENAME TO \"StrahovoyS_gone\""));
        e->Button2->click();
        hidden = !e->isVisible();
    });
    w->ToolButton8->click();
    QVERIFY(hidden);
    QVERIFY(!Form9);
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(f.messages.isEmpty());
    QCOMPARE(caseButtons(w), QString("--"));
}

// The editor opens with the focus on the type; a click into the date and
// digits typed there change the date written.
void tst_CaseEditor::dateTypedAfterAClick()
{
    TForm8* w = openTwoPolicies();
    const qint64 theft = f.typeNamed("Угон");
    bool focused = false;
    QDate shown;
    f.whenCaseEditorUp([&](TForm9* e) {
        e->DBLookupComboBox1->setKeyValue(theft);
        shown = e->DateTimePicker1->date();
        auto* text = e->DateTimePicker1->findChild<QLineEdit*>();
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(4, text->height() / 2));
        // The editor's own focus: whether the test's window is active is the platform's matter.
        focused = e->focusWidget() == e->DateTimePicker1;
        QTest::keyClicks(e->DateTimePicker1, "07");
        e->Button1->click();
    });
    w->ToolButton8->click();
    QVERIFY(focused);
    QCOMPARE(f.messages, QStringList{"Данные добавлены"});
    const QString added = f.t->scalar(
        QStringLiteral("SELECT \"ID_SS\" FROM \"StrahovoyS\" WHERE \"ID_TSS\" = %1").arg(theft));
    QCOMPARE(f.caseDate(added), QDate(shown.year(), shown.month(), 7).toString(Qt::ISODate));
}

void tst_CaseEditor::escape_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("changed");   // "type", "date" or "" before Escape
    QTest::addColumn<bool>("saved");        // "Записать" pressed before Escape
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("add, nothing changed") << true << "" << false << false << false << true;
    QTest::newRow("change, nothing changed") << false << "" << false << false << false << true;
    QTest::newRow("type chosen, Нет") << true << "type" << false << false << true << false;
    QTest::newRow("type chosen, Да") << true << "type" << false << true << true << true;
    QTest::newRow("date changed in change mode, Нет") << false << "date" << false << false << true << false;
    QTest::newRow("type chosen and saved") << true << "type" << true << false << false << true;
}

// Escape pressed where the focus is, the type or the date.
void tst_CaseEditor::escape()
{
    QFETCH(bool, adding);
    QFETCH(QString, changed);
    QFETCH(bool, saved);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    TForm8* w = openTwoPolicies();
    QStringList questions;
    const QuestionSink previous = setQuestionSink([&](const QString& text) {
        questions << text;
        return answer;
    });
    bool visible = true;
    f.whenCaseEditorUp([&](TForm9* e) {
        QWidget* input = e->DBLookupComboBox1;
        if (changed == "type")
            e->DBLookupComboBox1->setKeyValue(f.typeNamed("Угон"));
        if (changed == "date") {
            e->DateTimePicker1->setDate(QDate(2014, 3, 4));
            input = e->DateTimePicker1;
        }
        if (saved)
            e->Button1->click();
        input->setFocus(Qt::TabFocusReason);
        QTest::keyClick(input, Qt::Key_Escape);
        visible = e->isVisible();
    });
    (adding ? w->ToolButton8 : w->ToolButton10)->click();
    setQuestionSink(previous);

    QCOMPARE(questions, asked ? QStringList{"Закрыть без сохранения?"} : QStringList());
    QCOMPARE(visible, !closed);
    QCOMPARE(f.messages, saved ? QStringList{"Данные добавлены"} : QStringList());
}

QTEST_MAIN(tst_CaseEditor)
#include "tst_caseeditor.moc"
