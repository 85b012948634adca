// Find in a table browser: the bar below the grid, what typing and the keys
// find, and that the found car is the one Delete then removes, on each backend.
#include "browsecars.h"
#include "dbgrid.h"
#include "findbar.h"
#include "gridcount.h"
#include "policyfixture.h"
#include "registry.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

// One step of a search: typed text, or a key or button after it.
void step(TForm3* form, const QString& what)
{
    // Ctrl+F goes to the grid, because the bar is still hidden then. Enter goes to the text box,
    // and F3 to whatever holds the focus, so it needs a focused widget. Text that is none of the
    // names below ends in the last branch and is typed, so a misspelt key name would become search
    // text.
    FindBar* bar = form->FindBar1;
    if (what == "Ctrl+F")
        QTest::keyClick(form->DBGrid1, Qt::Key_F, Qt::ControlModifier);
    else if (what == "Enter")
        QTest::keyClick(bar->textBox(), Qt::Key_Return);
    else if (what == "Shift+Enter")
        QTest::keyClick(bar->textBox(), Qt::Key_Return, Qt::ShiftModifier);
    else if (what == "F3")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
    else if (what == "Shift+F3")
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, Qt::ShiftModifier);
    else if (what == "Найти далее")
        bar->nextButton()->click();
    else if (what == "Найти ранее")
        bar->previousButton()->click();
    else if (what.startsWith("paste:"))
        // All at once, as pasted: one search for the whole text.
        QTest::sendKeyEvent(QTest::Click, bar->textBox(), Qt::Key_unknown, what.mid(6), Qt::NoModifier);
    else
        // One key per letter, as typed; keyClicks takes Latin-1 only.
        for (const QChar c : what)
            QTest::sendKeyEvent(QTest::Click, bar->textBox(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

// Every test runs once for each backend, on a database with five cars: the registry's and the four
// of addCars. The cars go in before the main window is shown, and each test opens the browser
// itself.
class tst_FindBar : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init()
    {
        f.start();
        addCars(f);
        f.showMain();
    }
    void cleanup() { f.stop(); }

    void hiddenUntilAskedFor();
    void findsAndDeletesTheFoundCar_data();
    void findsAndDeletesTheFoundCar();

private:
    PolicyFixture f;
};

// The window opens as it always did; the bar takes its room from the grid
// and gives it back when Escape closes it.
void tst_FindBar::hiddenUntilAskedFor()
{
    TForm3* form = openCars(f);
    FindBar* bar = form->FindBar1;
    QVERIFY(bar->isHidden());
    QCOMPARE(form->size(), QSize(671, 387));
    // Above the count of records at the window's foot.
    const int count = form->findChild<GridCount*>()->height();
    QCOMPARE(form->DBGrid1->geometry(), QRect(0, 50, 671, 337 - count));
    form->DBGrid1->setFocus();

    step(form, "Ctrl+F");
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->textBox());
    QCOMPARE(form->size(), QSize(671, 387));
    QCOMPARE(bar->geometry().bottom(), 386 - count);
    QCOMPARE(form->DBGrid1->geometry().bottom() + 1, bar->y());
    QCOMPARE(bar->nextButton()->text(), QStringLiteral("Найти далее"));
    QCOMPARE(bar->previousButton()->text(), QStringLiteral("Найти ранее"));

    QTest::keyClick(bar->textBox(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);
    QTRY_COMPARE(form->DBGrid1->geometry(), QRect(0, 50, 671, 337 - count));

    // From its buttons as well.
    step(form, "Ctrl+F");
    QCOMPARE(QApplication::focusWidget(), bar->textBox());
    bar->nextButton()->setFocus();
    QTest::keyClick(bar->nextButton(), Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);
}

void tst_FindBar::findsAndDeletesTheFoundCar_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("found");   // empty: nothing found, the start stays current

    // The unsorted list is А123ВС, В456ОР, Е789КХ, К321МН, М654ТТ, rows 0 to 4. From row 0, owned
    // by Иванов, the first Петров going down is В456ОР.
    QTest::newRow("capitals find small letters") << "А123ВС" << QStringList{"ПЕТРОВ"} << "В456ОР";
    QTest::newRow("small letters find capitals") << "А123ВС" << QStringList{"е789кх"} << "Е789КХ";
    QTest::newRow("Latin in either case") << "А123ВС" << QStringList{"bmw"} << "В456ОР";
    QTest::newRow("е finds ё") << "А123ВС" << QStringList{"королев"} << "Е789КХ";
    QTest::newRow("ё finds е") << "А123ВС" << QStringList{"зелёный"} << "Е789КХ";
    QTest::newRow("Ё finds е") << "А123ВС" << QStringList{"ЗЕЛЁН"} << "Е789КХ";
    QTest::newRow("a date as shown") << "А123ВС" << QStringList{"03.02.2014"} << "Е789КХ";
    // Only 03.02.2014 holds 02.20; the other four cars show 15.05.2013.
    QTest::newRow("part of a date") << "А123ВС" << QStringList{"02.20"} << "Е789КХ";
    // The start is the very car of February 2014. A search of the stored text would stay on it
    // too, so it is the not found state that tells the two apart.
    QTest::newRow("a date as stored is not shown") << "Е789КХ" << QStringList{"2014-02"} << "";
    // Typing looks at the current row first: К321МН belongs to Петров and stays current, although
    // В456ОР comes earlier.
    QTest::newRow("typing keeps a current row that holds it") << "К321МН" << QStringList{"Петров"} << "К321МН";
    QTest::newRow("wraps at the end") << "М654ТТ" << QStringList{"чёрный"} << "В456ОР";
    // Typing stops at В456ОР, row 1, and Enter goes on to the other car of Петров, К321МН, row 3.
    // In the next case a second F3 finds no more below and comes round to В456ОР.
    QTest::newRow("Enter finds the next") << "А123ВС" << QStringList{"Петров", "Enter"} << "К321МН";
    QTest::newRow("F3 wraps to the first") << "А123ВС" << QStringList{"Петров", "F3", "F3"} << "В456ОР";
    QTest::newRow("Найти далее") << "А123ВС" << QStringList{"оранж", "Найти далее"} << "К321МН";
    QTest::newRow("Shift+Enter wraps to the last") << "А123ВС" << QStringList{"Петров", "Shift+Enter"} << "К321МН";
    // Иванов owns rows 0 and 4. Typing stays on row 0, and going back from there passes the top
    // and arrives at row 4.
    QTest::newRow("Shift+Enter from the first wraps to the last") << "А123ВС" << QStringList{"Иванов", "Shift+Enter"}
                                                                  << "М654ТТ";
    QTest::newRow("Shift+F3 finds the previous") << "М654ТТ" << QStringList{"лада", "Shift+F3"} << "Е789КХ";
    // The start holds a 1 in its number. The row above it, Е789КХ, has one in the year 1999.
    QTest::newRow("Найти ранее") << "К321МН" << QStringList{"1", "Найти ранее"} << "Е789КХ";
    QTest::newRow("no match") << "К321МН" << QStringList{"Жук"} << "";
    QTest::newRow("a hidden key is not searched") << "Е789КХ" << QStringList{"<key of М654ТТ>"} << "";
}

void tst_FindBar::findsAndDeletesTheFoundCar()
{
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QString, found);
    TForm3* form = openCars(f);
    db::Dataset& cars = f.m->ADOAvtomobil;
    QCOMPARE(cars.recordCount(), 5);
    const int startRow = rowOf(cars, start);
    PolicyFixture::clickRow(form->DBGrid1, startRow);
    QCOMPARE(cars.recNo(), startRow);
    for (QString& s : steps) {
        if (s == "<key of М654ТТ>") {
            // A part of the key that no shown cell holds.
            s = cars.fieldByName("ID_AM").stringAt(rowOf(cars, "М654ТТ")).left(8);
            QVERIFY(s.contains(QRegularExpression("^[0-9A-Za-z]{8}$")));
            s.prepend("paste:");
        }
    }

    step(form, "Ctrl+F");
    for (const QString& s : steps)
        step(form, s);

    const QString expected = found.isEmpty() ? start : found;
    const int expectedRow = rowOf(cars, expected);
    QCOMPARE(cars.fieldByName("Gosnomer").asString(), expected);
    QCOMPARE(cars.recNo(), expectedRow);
    QCOMPARE(form->DBGrid1->currentIndex().row(), expectedRow);
    FindBar* bar = form->FindBar1;
    QCOMPARE(bar->notFound(), found.isEmpty());
    const auto* status = bar->textBox()->findChild<QLabel*>("FindStatus");
    QCOMPARE(status->isVisible(), found.isEmpty());
    QCOMPARE(status->text(), QStringLiteral("Не найдено"));
    const QColor plain = QApplication::palette(bar->textBox()).color(QPalette::Base);
    QCOMPARE(bar->textBox()->palette().color(QPalette::Base) != plain, found.isEmpty());

    // Delete acts on the found car.
    const AnsweredQuestions yes;
    form->ToolButton5->click();
    QCOMPARE(yes.asked, QStringList{QStringLiteral("Удалить запись «%1»?").arg(expected)});
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    QCOMPARE(f.t->scalar(QStringLiteral("SELECT count(*) FROM \"Avtomobil\" WHERE \"Gosnomer\" = '%1'").arg(expected)),
             QStringLiteral("0"));
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Avtomobil\""), QStringLiteral("4"));
}

QTEST_MAIN(tst_FindBar)
#include "tst_findbar.moc"
