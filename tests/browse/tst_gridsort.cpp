// Sorting a grid by a click on a column's title, on each backend: the order
// shown, the current record through a sort and a reload, Delete and find in
// the order shown; and the keys of every browser's and the policy window's grids.
#include "browsecars.h"
#include "catalogue.h"
#include "dbgrid.h"
#include "findbar.h"
#include "gridcount.h"
#include "modalwindow.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "session.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// Compares the titles as displayed, letter for letter, and takes the first match; -1 says that no
// column has that title.
int columnTitled(TDBGrid* grid, const QString& caption)
{
    const QAbstractItemModel* model = PolicyFixture::modelOf(grid);
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == caption)
            return c;
    return -1;
}

// The texts of a column, top to bottom, as the grid shows them.
QStringList shown(TDBGrid* grid, const QString& caption = QStringLiteral("Госномер"))
{
    const QAbstractItemModel* model = PolicyFixture::modelOf(grid);
    const int column = columnTitled(grid, caption);
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

// A real left click on a column's title.
void clickTitle(TDBGrid* grid, int column)
{
    QHeaderView* header = grid->horizontalHeader();
    // The middle of the title, in the coordinates of the header's viewport, so a list scrolled
    // sideways is allowed for. It also keeps clear of the section's edges, where a press would
    // start resizing the column instead of sorting.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Looks the column up at the moment of the click, for tests that know a title and not its
// position.
void clickTitle(TDBGrid* grid, const QString& caption)
{
    clickTitle(grid, columnTitled(grid, caption));
}

// One key per letter, as typed; keyClicks takes Latin-1 only.
void typeInto(QWidget* box, const QString& text)
{
    // A line edit inserts the text the key event carries, so the unknown key code does no harm,
    // and each letter changes the box's text once.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Asks the dataset, not the grid, for its current record. Checked beside the grid's current index,
// it shows that the two agree.
QString currentCar(PolicyFixture& f)
{
    return f.m->ADOAvtomobil.fieldByName("Gosnomer").asString();
}

// The order of the dataset itself, and so what an unsorted grid shows. It is also the ascending
// order of "Госномер": there the first click moves no row, and only the sort column and the
// indicator tell that it worked.
const QStringList byNumber{"А123ВС", "В456ОР", "Е789КХ", "К321МН", "М654ТТ"};

} // namespace

// Qt Test calls init and cleanup around every row of data, so each row has a fixture of its own.
// The tests count on that: they add the same cars again each time, and the deletion test expects
// four cars left after each of its rows.
class tst_GridSort : public QObject {
    Q_OBJECT
private slots:
    // Rows added here are global data: Qt Test repeats every test function for each of them,
    // multiplied by the function's own rows.
    void initTestCase_data() { TestDb::backendData(); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void titleClicksSortUpDownAndBack_data();
    void titleClicksSortUpDownAndBack();
    void currentRecordKeptThroughSortAndReload();
    void deleteRemovesTheChosenCar_data();
    void deleteRemovesTheChosenCar();
    void findsInTheOrderShown_data();
    void findsInTheOrderShown();
    void everyGridSortsAndTakesItsKeys_data();
    void everyGridSortsAndTakesItsKeys();
    void keysOfHiddenButtonsDoNothing();
    void policyWindowFindsInEitherGrid();

private:
    // The cars are added before the windows open, so the first load has them already. The clicks
    // choose the order: 0 leaves the dataset's, 1 sorts up, 2 sorts down.
    TForm3* carsSorted(const QString& caption, int clicks)
    {
        addCars(f);
        f.showMain();
        TForm3* form = openCars(f);
        for (int k = 0; k < clicks; ++k)
            clickTitle(form->DBGrid1, caption);
        return form;
    }
    PolicyFixture f;
};

void tst_GridSort::titleClicksSortUpDownAndBack_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("up");
    QTest::addColumn<QStringList>("down");

    // Right only for a column where no two cars are equal. Equal cars keep the dataset's order in
    // both directions, so columns with repeated values have their descending list written out.
    auto reversed = [](QStringList l) {
        std::reverse(l.begin(), l.end());
        return l;
    };
    QTest::newRow("Госномер") << "Госномер" << byNumber << reversed(byNumber);
    const QStringList byYear{"Е789КХ", "М654ТТ", "В456ОР", "А123ВС", "К321МН"};
    QTest::newRow("Год") << "Год" << byYear << reversed(byYear);
    // Three cars of one day stay in their own order both ways.
    QTest::newRow("Дата регистрации") << "Дата регистрации"
                                      << QStringList{"А123ВС", "В456ОР", "К321МН", "М654ТТ", "Е789КХ"}
                                      << QStringList{"Е789КХ", "А123ВС", "В456ОР", "К321МН", "М654ТТ"};
    // Лада goes before BMW, though by plain character codes Latin letters come first. Going down,
    // the two makes change places, but А123ВС, Е789КХ, М654ТТ stay in that order within theirs.
    QTest::newRow("Марка: Cyrillic first") << "Марка" << QStringList{"А123ВС", "Е789КХ", "М654ТТ", "В456ОР", "К321МН"}
                                           << QStringList{"В456ОР", "К321МН", "А123ВС", "Е789КХ", "М654ТТ"};
    // А123ВС and М654ТТ compare equal here, and so do В456ОР and К321МН. Each pair moves as a
    // block with its inner order unchanged, and Е789КХ stays in the middle both ways.
    QTest::newRow("ФИО владельца") << "ФИО владельца" << QStringList{"А123ВС", "М654ТТ", "Е789КХ", "В456ОР", "К321МН"}
                                   << QStringList{"В456ОР", "К321МН", "Е789КХ", "А123ВС", "М654ТТ"};
    // Two green cars, two orange and one black. Simply reversing the ascending list would put
    // К321МН before А123ВС and М654ТТ before Е789КХ, which is not what a descending sort shows.
    QTest::newRow("Цвет: Зеленый, Оранжевый, Чёрный")
        << "Цвет" << QStringList{"Е789КХ", "М654ТТ", "А123ВС", "К321МН", "В456ОР"}
        << QStringList{"В456ОР", "А123ВС", "К321МН", "Е789КХ", "М654ТТ"};
}

// Takes one column through the whole cycle of clicks: up, down, and back to no sort. After each
// click the rows, the grid's own sort state and the header's indicator must agree.
void tst_GridSort::titleClicksSortUpDownAndBack()
{
    QFETCH(QString, caption);
    QFETCH(QStringList, up);
    QFETCH(QStringList, down);
    TForm3* form = carsSorted(caption, 0);
    TDBGrid* grid = form->DBGrid1;
    QHeaderView* header = grid->horizontalHeader();
    const int column = columnTitled(grid, caption);
    // Set up before the first click, so that it counts every change.
    QSignalSpy changes(grid, &TDBGrid::sortChanged);
    QCOMPARE(shown(grid), byNumber);
    QCOMPARE(grid->sortColumn(), -1);
    QVERIFY(header->isSortIndicatorShown());

    clickTitle(grid, column);
    QCOMPARE(shown(grid), up);
    QCOMPARE(grid->sortColumn(), column);
    QCOMPARE(grid->sortOrder(), Qt::AscendingOrder);
    QCOMPARE(header->sortIndicatorSection(), column);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);

    clickTitle(grid, column);
    QCOMPARE(shown(grid), down);
    QCOMPARE(grid->sortOrder(), Qt::DescendingOrder);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // The third click does not start again with ascending: it drops the sort, and -1 stands for no
    // column in the grid and in the header alike.
    clickTitle(grid, column);
    QCOMPARE(shown(grid), byNumber);
    QCOMPARE(grid->sortColumn(), -1);
    QCOMPARE(header->sortIndicatorSection(), -1);

    // One signal per click: moving the header's indicator along with the sort must not announce
    // the change a second time.
    QCOMPARE(changes.size(), 3);
    QCOMPARE(changes[0], (QList<QVariant>{column, QVariant::fromValue(Qt::AscendingOrder)}));
    QCOMPARE(changes[1], (QList<QVariant>{column, QVariant::fromValue(Qt::DescendingOrder)}));
    // Only the column is checked, since a direction means nothing without one.
    QCOMPARE(changes[2].at(0).toInt(), -1);
    // The dataset itself kept its order all along.
    QCOMPARE(f.m->ADOAvtomobil.fieldByName("Gosnomer").stringAt(0), QStringLiteral("А123ВС"));

    // setSort is what the clicks do.
    grid->setSort(column, Qt::DescendingOrder);
    QCOMPARE(shown(grid), down);
    QCOMPARE(header->sortIndicatorSection(), column);
    // Going straight to descending is a single change, not one for up and another for down.
    QCOMPARE(changes.size(), 4);
}

void tst_GridSort::currentRecordKeptThroughSortAndReload()
{
    TForm3* form = carsSorted("Госномер", 0);
    TDBGrid* grid = form->DBGrid1;
    db::Dataset& cars = f.m->ADOAvtomobil;
    // The grid is not sorted yet, so the number of a record is also its row. After a sort the same
    // call would click another car.
    PolicyFixture::clickRow(grid, rowOf(cars, "К321МН"));
    QCOMPARE(currentCar(f), QStringLiteral("К321МН"));

    clickTitle(grid, "Год");
    QCOMPARE(shown(grid), (QStringList{"Е789КХ", "М654ТТ", "В456ОР", "А123ВС", "К321МН"}));
    QCOMPARE(currentCar(f), QStringLiteral("К321МН"));
    // The sort rearranges the grid's rows only. К321МН is still record 3 of the dataset, counted
    // from 0, while its row in the grid becomes 4.
    QCOMPARE(cars.recNo(), rowOf(cars, "К321МН"));
    QCOMPARE(grid->currentIndex().row(), 4);
    // The mark moves with the record: row 4 has it now, and row 3, where К321МН stood before the
    // sort, must have lost it.
    QCOMPARE(PolicyFixture::modelOf(grid)->headerData(4, Qt::Vertical).toString(), QStringLiteral("▶"));
    QCOMPARE(PolicyFixture::modelOf(grid)->headerData(3, Qt::Vertical).toString(), QString());
    // The current row has to be scrolled into view as well, since the sort may carry it out of
    // sight.
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));

    // Moving in the sorted grid moves the dataset to the record shown there.
    PolicyFixture::clickRow(grid, 2);
    // Row 2 shows В456ОР, which is record 1. Key Down then leads to А123ВС, record 0: one step
    // down the grid is a step back in the dataset.
    QCOMPARE(currentCar(f), QStringLiteral("В456ОР"));
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(currentCar(f), QStringLiteral("А123ВС"));

    // A reopen with a car added elsewhere keeps the sort and makes the first row shown current.
    callProc(*f.m, "SPInsEdit_Avtomobil", {{"@ID_AM", ""}, {"@God", "2000"}, {"@DataAM", "01.01.2001"},
                                           {"@Gosnomer", "Н000НН"}, {"@FK_M", f.reg.keys["make"]},
                                           {"@FK_C", f.reg.keys["colour"]}, {"@FK_AV", f.reg.keys["owner"]}});
    // The procedure wrote to the database past the open dataset, so the new car appears only after
    // this close and open.
    cars.close();
    cars.open();
    // The new car's year, 2000, puts it second, although its number would come last in the
    // unsorted list.
    QCOMPARE(shown(grid), (QStringList{"Е789КХ", "Н000НН", "М654ТТ", "В456ОР", "А123ВС", "К321МН"}));
    QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), columnTitled(grid, "Год"));
    // А123ВС was current before the reopen and is also first in the unsorted list. Е789КХ
    // therefore shows that the choice was made by the sorted rows, not by the old record nor by
    // the dataset's order.
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(currentCar(f), QStringLiteral("Е789КХ"));
}

void tst_GridSort::deleteRemovesTheChosenCar_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("row");   // chosen in the sorted grid
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("after");

    // Going down by owner the list is В456ОР, К321МН, Е789КХ, А123ВС, М654ТТ, so row 2 is Е789КХ
    // and А123ВС takes its place.
    QTest::newRow("ФИО владельца going down") << "ФИО владельца" << 2 << 2 << "Е789КХ"
                                              << QStringList{"В456ОР", "К321МН", "А123ВС", "М654ТТ"};
    // Row 0 is Е789КХ here but record 0 is А123ВС, so taking the row for a record number would
    // delete the wrong car.
    QTest::newRow("Год going up, the first row") << "Год" << 1 << 0 << "Е789КХ"
                                                 << QStringList{"М654ТТ", "В456ОР", "А123ВС", "К321МН"};
    QTest::newRow("Цвет going up, the last row") << "Цвет" << 1 << 4 << "В456ОР"
                                                 << QStringList{"Е789КХ", "М654ТТ", "А123ВС", "К321МН"};
}

void tst_GridSort::deleteRemovesTheChosenCar()
{
    QFETCH(QString, caption);
    QFETCH(int, clicks);
    QFETCH(int, row);
    QFETCH(QString, deleted);
    QFETCH(QStringList, after);
    TForm3* form = carsSorted(caption, clicks);
    PolicyFixture::clickRow(form->DBGrid1, row);
    QCOMPARE(currentCar(f), deleted);

    // Must be in place before the click, as the question comes up during it. It answers yes and
    // keeps the question's text.
    const AnsweredQuestions yes;
    form->ToolButton5->click();
    QCOMPARE(yes.asked, QStringList{QStringLiteral("Удалить запись «%1»?").arg(deleted)});
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    // Asked of the database itself, not of the reloaded list. This count and the next show
    // together that the chosen car went and no other did.
    QCOMPARE(f.t->scalar(QStringLiteral("SELECT count(*) FROM \"Avtomobil\" WHERE \"Gosnomer\" = '%1'").arg(deleted)),
             QStringLiteral("0"));
    QCOMPARE(f.t->scalar("SELECT count(*) FROM \"Avtomobil\""), QStringLiteral("4"));
    // The list is reread in the same order, with the car shown after the
    // deleted one current (the one before it at the end).
    QCOMPARE(shown(form->DBGrid1), after);
    // With row 2 deleted of five, the car now at row 2 is current. With row 4 deleted only rows 0
    // to 3 remain, so min(4, 3) gives row 3, К321МН.
    const int next = std::min(row, int(after.size()) - 1);
    QCOMPARE(form->DBGrid1->currentIndex().row(), next);
    QCOMPARE(currentCar(f), after[next]);
}

void tst_GridSort::findsInTheOrderShown_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");
    // A negative code stands for Shift. The list of cars found is one longer than the keys, as its
    // first entry is where typing alone leads.
    QTest::addColumn<QList<int>>("keys");   // F3 (forward) or Shift+F3 (backward) after typing
    QTest::addColumn<QStringList>("found");

    // Sorted by colour: Е789КХ, М654ТТ, А123ВС, К321МН, В456ОР.
    QTest::newRow("typing finds the next shown") << "Е789КХ" << "2013" << QList<int>{} << QStringList{"М654ТТ"};
    // The fourth F3 goes past the end of the list and over Е789КХ, which does not hold the text,
    // back to М654ТТ.
    QTest::newRow("F3 goes on down the list")
        << "Е789КХ" << "2013" << QList<int>{Qt::Key_F3, Qt::Key_F3, Qt::Key_F3, Qt::Key_F3}
        << QStringList{"М654ТТ", "А123ВС", "К321МН", "В456ОР", "М654ТТ"};
    // Down from М654ТТ the first match is К321МН. Going up, А123ВС, М654ТТ and Е789КХ do not
    // match, so the search wraps to the last row, В456ОР, and the next step up is К321МН again.
    QTest::newRow("Shift+F3 goes up and wraps") << "М654ТТ" << "петров" << QList<int>{-Qt::Key_F3, -Qt::Key_F3}
                                                << QStringList{"К321МН", "В456ОР", "К321МН"};
}

void tst_GridSort::findsInTheOrderShown()
{
    QFETCH(QString, start);
    QFETCH(QString, text);
    QFETCH(QList<int>, keys);
    QFETCH(QStringList, found);
    TForm3* form = carsSorted("Цвет", 1);
    TDBGrid* grid = form->DBGrid1;
    // The row is looked up in the sorted list, because clickRow counts the grid's rows and not the
    // dataset's records.
    PolicyFixture::clickRow(grid, int(shown(grid).indexOf(start)));
    QCOMPARE(currentCar(f), start);

    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
    QLineEdit* box = form->FindBar1->textBox();
    QCOMPARE(QApplication::focusWidget(), box);
    typeInto(box, text);
    // Read after the typing and before any F3, so it holds the result of the typing alone.
    QStringList seen{currentCar(f)};
    for (const int key : keys) {
        // Only the sign of the key is used, to choose the direction; the key sent is F3 in both
        // cases.
        QTest::keyClick(box, Qt::Key_F3, key < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        seen << currentCar(f);
    }
    QCOMPARE(seen, found);
    QCOMPARE(shown(grid).at(grid->currentIndex().row()), found.back());
}

// Each browser's grid and both grids of the policy window: titles sort,
// Enter changes, Insert adds, Delete does nothing.
void tst_GridSort::everyGridSortsAndTakesItsKeys_data()
{
    QTest::addColumn<int>("tag");          // 10: the policy window
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("editor");   // class of the window Enter and Insert open

    // Catalogue entries without a data source get no row of data.
    for (const CatalogueRow& row : tableCatalogue)
        if (row.dataSource)
            QTest::newRow(row.caption) << row.tag << "DBGrid1" << "TAddTable";
    // Both grids of the policy window have tag 10 and are told apart by the grid's name.
    QTest::newRow("policies") << 10 << "DBGrid2" << "TAddTable";
    QTest::newRow("cases") << 10 << "DBGrid1" << "TForm9";
}

void tst_GridSort::everyGridSortsAndTakesItsKeys()
{
    QFETCH(int, tag);
    QFETCH(QString, grid);
    QFETCH(QString, editor);
    f.showMain();
    QWidget* window = nullptr;
    if (tag == 10) {
        window = f.openWindow();
    } else {
        mainMenuItem(QString::fromLatin1(catalogueRow(tag)->menuItem))->trigger();
        // The menu item has just opened the browser, so it is the active subwindow.
        window = f.main->mdiArea()->activeSubWindow()->widget();
    }
    // Keyboard focus and shortcuts in Qt belong to the active window, so the main window is made
    // active before any key is sent.
    QApplication::setActiveWindow(f.main.get());
    auto* g = window->findChild<TDBGrid*>(grid);
    QVERIFY(g);
    // Enter needs a record to change; on an empty grid the checks below would fail for another
    // reason.
    QVERIFY(PolicyFixture::rows(g) > 0);

    clickTitle(g, 0);
    QCOMPARE(g->sortColumn(), 0);
    QCOMPARE(g->horizontalHeader()->sortIndicatorSection(), 0);
    clickTitle(g, 0);
    QCOMPARE(g->sortOrder(), Qt::DescendingOrder);
    // The third click takes the sort off again, so the keys below are tried on the unsorted grid.
    clickTitle(g, 0);
    QCOMPARE(g->sortColumn(), -1);

    g->setFocus();
    struct Key {
        Qt::Key key;
        const char* caption;
    };
    // Return and the keypad's Enter are two different key codes in Qt, and the second comes with
    // the keypad modifier. Both must open the same window.
    for (const Key k : {Key{Qt::Key_Return, "Изменение данных"}, Key{Qt::Key_Enter, "Изменение данных"},
                        Key{Qt::Key_Insert, "Добавление данных"}}) {
        QString title, kind;
        // The title and the class are copied while the window is open, then compared once
        // withModal has returned.
        QVERIFY(withModal([&] { QTest::keyClick(g, k.key, k.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier); },
                          [&](QWidget* w) {
                              title = w->windowTitle();
                              kind = QString::fromLatin1(w->metaObject()->className());
                          }));
        QCOMPARE(title, QString::fromUtf8(k.caption));
        QCOMPARE(kind, editor);
    }
    const int rows = PolicyFixture::rows(g);
    // No window opens, the number of rows stays the same and no message is given: Delete has to be
    // without any effect here.
    QVERIFY(!withModal([&] { QTest::keyClick(g, Qt::Key_Delete); }, [](QWidget*) {}));
    QCOMPARE(PolicyFixture::rows(g), rows);
    QCOMPARE(f.messages, QStringList());
}

// With no case the policy window hides change case: Enter on the case grid
// does nothing, Insert still adds one.
void tst_GridSort::keysOfHiddenButtonsDoNothing()
{
    // Dropped before the window opens, so the case list is empty from its first load.
    f.dropCase(f.reg.keys["case"].toString());
    f.showMain();
    TForm8* form = f.openWindow();
    QApplication::setActiveWindow(f.main.get());
    QVERIFY(form->ToolButton10->isHidden());
    QCOMPARE(PolicyFixture::rows(form->DBGrid1), 0);
    QVERIFY(!withModal([&] { QTest::keyClick(form->DBGrid1, Qt::Key_Return); }, [](QWidget*) {}));
    QString title;
    // Insert needs no current record, so it works on the empty list where Enter does not.
    QVERIFY(withModal([&] { QTest::keyClick(form->DBGrid1, Qt::Key_Insert); },
                      [&](QWidget* w) { title = w->windowTitle(); }));
    QCOMPARE(title, QStringLiteral("Добавление данных"));
}

// Each grid of the window has a find bar of its own. Ctrl+F opens the one that belongs to the
// focused grid and leaves the other hidden, and Escape gives the focus back to that same grid.
void tst_GridSort::policyWindowFindsInEitherGrid()
{
    const QString later = f.addPolicy("01.06.2014");
    const QString second = f.addCase(f.reg.keys["policy"].toString(), f.reg.keys["tipss"].toLongLong(), "03.03.2014");
    f.showMain();
    TForm8* form = f.openWindow();
    QApplication::setActiveWindow(f.main.get());
    TDataModule2& m = *f.m;
    QVERIFY(form->FindBar2->isHidden());
    QVERIFY(form->FindBar1->isHidden());
    // Remembered to show later that the opened bar takes its room from the grid inside the panel,
    // and does not push the divider down.
    const int panel = form->Panel1->height();

    form->DBGrid2->setFocus();
    QTest::keyClick(form->DBGrid2, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form->FindBar2->isVisible());
    QVERIFY(form->FindBar1->isHidden());
    QCOMPARE(QApplication::focusWidget(), form->FindBar2->textBox());
    // bottom() of a QRect is the last row of pixels inside it, so + 1 means that the bar touches
    // the grid with no gap and no overlap.
    QCOMPARE(form->FindBar2->y(), form->DBGrid2->geometry().bottom() + 1);
    // Under the bar the count of the policies, then the divider.
    QCOMPARE(form->Panel1->findChild<GridCount*>()->y(), form->FindBar2->geometry().bottom() + 1);
    QCOMPARE(form->Splitter1->y(), form->Panel1->findChild<GridCount*>()->geometry().bottom() + 1);
    QCOMPARE(form->Panel1->height(), panel);
    // Part of a date is enough: "06.2014" is held in 01.06.2014, the date of the policy added
    // above.
    typeInto(form->FindBar2->textBox(), "06.2014");
    QCOMPARE(m.ADOStrahovka.fieldByName("ID_S").asString(), later);
    QTest::keyClick(form->FindBar2->textBox(), Qt::Key_Escape);
    QVERIFY(form->FindBar2->isHidden());
    QCOMPARE(QApplication::focusWidget(), form->DBGrid2);

    form->DBGrid1->setFocus();
    QTest::keyClick(form->DBGrid1, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form->FindBar1->isVisible());
    QVERIFY(form->FindBar2->isHidden());
    QCOMPARE(QApplication::focusWidget(), form->FindBar1->textBox());
    QCOMPARE(form->FindBar1->y(), form->DBGrid1->geometry().bottom() + 1);
    typeInto(form->FindBar1->textBox(), "03.03");
    QCOMPARE(m.VSPStrahS.fieldByName("ID_SS").asString(), second);
    QTest::keyClick(form->FindBar1->textBox(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1);
}

QTEST_MAIN(tst_GridSort)
#include "tst_gridsort.moc"
