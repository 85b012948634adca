// Filters of a grid, on each backend: the filter row typed into (texts,
// numbers, dates, comparisons, ranges, input that cannot be read) against
// the same rows filtered here by hand; filters by value adding up; the
// context menu's entries; the count under the grid; sort, find, reload and
// the current record through a filter; the policy window's two grids; a
// lookup over the same dataset.
#include "browsecars.h"
#include "dataset.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "filterrow.h"
#include "field.h"
#include "findbar.h"
#include "gridcount.h"
#include "messages.h"
#include "modalwindow.h"
#include "policyfixture.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

namespace {

int columnTitled(TDBGrid* grid, const QString& caption)
{
    const QAbstractItemModel* model = grid->model();
    for (int c = 0; c < model->columnCount(); ++c)
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == caption)
            return c;
    return -1;
}

// The texts of a column, top to bottom, as the grid shows them.
QStringList shown(TDBGrid* grid, const QString& caption = QStringLiteral("Госномер"))
{
    const QAbstractItemModel* model = grid->model();
    const int column = columnTitled(grid, caption);
    QStringList texts;
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->index(r, column).data().toString();
    return texts;
}

// One key per letter, as typed; keyClicks takes Latin-1 only.
void typeInto(QWidget* box, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

QString countOf(QWidget* window)
{
    const GridCount* count = window->findChild<GridCount*>();
    return count ? count->text() : QString();
}

// The grid's context menu from the Menu key: its entries with their state,
// and then the one chosen (none: the menu is closed).
QStringList menuOf(TDBGrid* grid, const QString& choose = {})
{
    QStringList items;
    QTimer::singleShot(0, qApp, [&items, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items << a->text() + (a->isEnabled() ? "" : " (недоступно)");
            if (a->text() == choose)
                chosen = a;
        }
        if (!chosen) {
            menu->close();
            return;
        }
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(grid, &key);
    return items;
}

void clickCell(TDBGrid* grid, int row, const QString& caption)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, columnTitled(grid, caption)));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

QLineEdit* filterInput(TDBGrid* grid, const QString& caption)
{
    return grid->filterRow()->input(columnTitled(grid, caption));
}

using CellTest = std::function<bool(const QString& cell)>;

// What the clerk means by a text held: case ignored, ё as е.
QString folded(QString s)
{
    return s.toLower().replace(QChar(u'ё'), QChar(u'е'));
}

CellTest holds(const QString& text)
{
    return [text](const QString& cell) { return folded(cell).contains(folded(text)); };
}

// The first column of a grid whose field is of a class.
int firstColumnOf(TDBGrid* grid, db::FieldClass kind)
{
    const std::vector<db::Field*> fields = grid->shownFields();
    for (int c = 0; c < int(fields.size()); ++c)
        if (fields[std::size_t(c)]->fieldClass() == kind)
            return c;
    return -1;
}

QDate day(const QString& cell)
{
    return QDate::fromString(cell.left(10), "dd.MM.yyyy");
}

} // namespace

Q_DECLARE_METATYPE(CellTest)

class tst_GridFilter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void filterRowNarrowsAsTyped_data();
    void filterRowNarrowsAsTyped();
    void filterRowFollowsItsColumnsAndEscapeClears();
    void valueFiltersAddUpFromTheMenu();
    void sortFindAndReloadThroughAFilter();
    void policyWindowCasesFollowTheShownPolicy();
    void lookupOverTheSameDatasetListsEverything();

private:
    TForm3* cars()
    {
        addCars(f);
        f.showMain();
        return openCars(f);
    }
    PolicyFixture f;
};

void tst_GridFilter::filterRowNarrowsAsTyped_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<CellTest>("test");   // the same filter, by hand

    auto all = [](const QString&) { return true; };
    QTest::newRow("colour: е finds ё") << "Цвет" << "черн" << true << CellTest(holds("черн"));
    QTest::newRow("colour: capitals") << "Цвет" << "ЗЕЛ" << true << CellTest(holds("зел"));
    QTest::newRow("owner: ё typed finds ё") << "ФИО владельца" << "Королёв" << true << CellTest(holds("королев"));
    QTest::newRow("owner: initials") << "ФИО владельца" << "п. п" << true << CellTest(holds("п. п"));
    QTest::newRow("make: Latin case") << "Марка" << "bmw" << true << CellTest(holds("BMW"));
    QTest::newRow("nothing holds it") << "Марка" << "Волга" << true << CellTest([](const QString&) { return false; });
    QTest::newRow("year: a text held") << "Год" << "20" << true << CellTest(holds("20"));
    QTest::newRow("year: above") << "Год" << ">2005" << true
                                 << CellTest([](const QString& c) { return c.toInt() > 2005; });
    QTest::newRow("year: at most") << "Год" << "<=2001" << true
                                   << CellTest([](const QString& c) { return c.toInt() <= 2001; });
    QTest::newRow("year: range") << "Год" << "1999..2008" << true
                                 << CellTest([](const QString& c) { return c.toInt() >= 1999 && c.toInt() <= 2008; });
    QTest::newRow("date: a day") << "Дата регистрации" << "15.05.2013" << true
                                 << CellTest([](const QString& c) { return day(c) == QDate(2013, 5, 15); });
    QTest::newRow("date: after") << "Дата регистрации" << ">15.05.2013" << true
                                 << CellTest([](const QString& c) { return day(c) > QDate(2013, 5, 15); });
    QTest::newRow("date: until") << "Дата регистрации" << "<=15.05.2013" << true
                                 << CellTest([](const QString& c) { return day(c) <= QDate(2013, 5, 15); });
    QTest::newRow("date: a year's range") << "Дата регистрации" << "01.01.2014..31.12.2014" << true
                                          << CellTest([](const QString& c) { return day(c).year() == 2014; });
    QTest::newRow("date: no such month") << "Дата регистрации" << "15.13.2013" << false << CellTest(all);
    QTest::newRow("date: a sign alone") << "Дата регистрации" << ">" << false << CellTest(all);
}

void tst_GridFilter::filterRowNarrowsAsTyped()
{
    QFETCH(QString, caption);
    QFETCH(QString, input);
    QFETCH(bool, readable);
    QFETCH(CellTest, test);
    TForm3* form = cars();
    TDBGrid* grid = form->DBGrid1;
    db::Dataset& rows = f.m->ADOAvtomobil;
    QCOMPARE(countOf(form), QStringLiteral("Записей: 5"));
    QStringList expected;
    for (int r = 0; r < rows.recordCount(); ++r)
        if (test(rows.fieldByName(grid->shownFields()[std::size_t(columnTitled(grid, caption))]->fieldName()).stringAt(r)))
            expected << rows.fieldByName("Gosnomer").stringAt(r);

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(grid->filterRow()->isVisible());
    QLineEdit* box = filterInput(grid, caption);
    QVERIFY(box);
    QCOMPARE(box->accessibleName(), "Отбор: " + caption);
    typeInto(box, input);
    if (readable) {
        QTRY_COMPARE(shown(grid), expected);
        QCOMPARE(countOf(form), QStringLiteral("Показано %1 из 5").arg(expected.size()));
        QCOMPARE(box->accessibleDescription(), QString());
    } else {
        QTRY_COMPARE(box->accessibleDescription(), QStringLiteral("Не распознано"));
        QCOMPARE(box->palette().color(QPalette::Base), notFoundTint());
        QCOMPARE(shown(grid), expected);
        QCOMPARE(countOf(form), QStringLiteral("Записей: 5"));
    }
    // The dataset keeps every row, and the grid's current row is a shown one.
    QCOMPARE(rows.recordCount(), 5);
    if (!expected.isEmpty())
        QVERIFY(expected.contains(rows.fieldByName("Gosnomer").asString()));
    // With none shown, neither Enter in the grid nor Change opens an editor on
    // a hidden record, and Delete asks nothing and deletes nothing.
    if (expected.isEmpty()) {
        grid->setFocus();
        QVERIFY(!withModal([grid] { QTest::keyClick(grid, Qt::Key_Return); }, [](QWidget*) {}));
        QVERIFY(!withModal([form] { form->ToolButton3->click(); }, [](QWidget*) {}));
        QStringList asked;
        const QuestionSink before = setQuestionSink([&asked](const QString& q) {
            asked << q;
            return true;
        });
        form->ToolButton5->click();
        setQuestionSink(before);
        QCOMPARE(asked, QStringList());
        QCOMPARE(rows.recordCount(), 5);
    }
}

void tst_GridFilter::filterRowFollowsItsColumnsAndEscapeClears()
{
    TForm3* form = cars();
    TDBGrid* grid = form->DBGrid1;
    QHeaderView* header = grid->horizontalHeader();
    const int top = grid->viewport()->mapTo(grid, QPoint(0, 0)).y();
    grid->filterRowAction()->trigger();
    FilterRow* row = grid->filterRow();
    QVERIFY(row->isVisible());
    // Every column has its input, named by its title, under the title and as wide.
    QCOMPARE(int(row->inputs().size()), grid->model()->columnCount());
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const QLineEdit* box = row->input(c);
        QCOMPARE(box->accessibleName(), "Отбор: " + grid->model()->headerData(c, Qt::Horizontal).toString());
        QCOMPARE(box->mapTo(header, QPoint(0, 0)).x(), header->sectionViewportPosition(c));
        QCOMPARE(box->width(), header->sectionSize(c));
        QCOMPARE(box->mapTo(header, QPoint(0, 0)).y(), static_cast<GridHeader*>(header)->titleHeight());
    }
    // The rows make room for the filter row instead of going under it.
    QVERIFY(grid->viewport()->mapTo(grid, QPoint(0, 0)).y() >= top + row->height());
    QVERIFY(row->mapTo(grid, QPoint(0, row->height())).y() <= grid->viewport()->mapTo(grid, QPoint(0, 0)).y());

    // A column made wider, and the list scrolled sideways: the inputs follow.
    const int colour = columnTitled(grid, "Цвет");
    header->resizeSection(colour, 400);
    QCOMPARE(row->input(colour)->width(), 400);
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    QVERIFY(grid->horizontalScrollBar()->value() > 0);
    QCOMPARE(row->input(colour)->mapTo(header, QPoint(0, 0)).x(), header->sectionViewportPosition(colour));
    grid->horizontalScrollBar()->setValue(0);

    QLineEdit* make = filterInput(grid, "Марка");
    make->setFocus();
    typeInto(make, "bmw");
    QTRY_COMPARE(shown(grid), (QStringList{"В456ОР", "К321МН"}));
    // Hidden, the row keeps its text and its filter; shown again, the same.
    QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(make->text(), QStringLiteral("bmw"));
    QTest::keyClick(make, Qt::Key_Escape);
    QCOMPARE(make->text(), QString());
    QCOMPARE(shown(grid).size(), 5);
    QCOMPARE(countOf(form), QStringLiteral("Записей: 5"));
    QVERIFY(row->isVisible());
    // Escape in the empty row hides it, and the grid has the room again.
    QTest::keyClick(make, Qt::Key_Escape);
    QVERIFY(row->isHidden());
    QCOMPARE(QApplication::focusWidget(), grid);
    QTRY_COMPARE(grid->viewport()->mapTo(grid, QPoint(0, 0)).y(), top);
}

void tst_GridFilter::valueFiltersAddUpFromTheMenu()
{
    TForm3* form = cars();
    TDBGrid* grid = form->DBGrid1;
    grid->setFocus();
    clickCell(grid, 0, "Марка");   // А123ВС, Лада
    QCOMPARE(menuOf(grid), (QStringList{"Сохранить список в Excel…", "История записи…", "Печать списка…",
                                        "Отбор по значению", "Снять отбор (недоступно)", "Строка отбора",
                                        "Загрузить из Excel…"}));
    menuOf(grid, "Отбор по значению");
    QCOMPARE(shown(grid), (QStringList{"А123ВС", "Е789КХ", "М654ТТ"}));
    QCOMPARE(countOf(form), QStringLiteral("Показано 3 из 5"));
    QCOMPARE(f.m->ADOAvtomobil.fieldByName("Gosnomer").asString(), QStringLiteral("А123ВС"));
    // A second filter, a colour, on top of the make.
    clickCell(grid, 1, "Цвет");   // Е789КХ, Зеленый
    QCOMPARE(menuOf(grid, "Отбор по значению").value(4), QStringLiteral("Снять отбор"));
    QCOMPARE(shown(grid), (QStringList{"Е789КХ", "М654ТТ"}));
    QCOMPARE(countOf(form), QStringLiteral("Показано 2 из 5"));
    // Another view of the dataset keeps every row.
    QCOMPARE(f.m->ADOAvtomobil.recordCount(), 5);

    menuOf(grid, "Снять отбор");
    QCOMPARE(shown(grid).size(), 5);
    QCOMPARE(countOf(form), QStringLiteral("Записей: 5"));
    QCOMPARE(f.m->ADOAvtomobil.fieldByName("Gosnomer").asString(), QStringLiteral("Е789КХ"));
    QCOMPARE(menuOf(grid).value(4), QStringLiteral("Снять отбор (недоступно)"));
    // "Строка отбора" opens the row at the current column; "Снять отбор" empties it too.
    menuOf(grid, "Строка отбора");
    QVERIFY(grid->filterRow()->isVisible());
    QCOMPARE(grid->window()->focusWidget(), filterInput(grid, "Цвет"));
    typeInto(filterInput(grid, "Цвет"), "оранж");
    QTRY_COMPARE(shown(grid), (QStringList{"А123ВС", "К321МН"}));
    QCOMPARE(menuOf(grid, "Снять отбор").value(4), QStringLiteral("Снять отбор"));
    QCOMPARE(filterInput(grid, "Цвет")->text(), QString());
    QCOMPARE(shown(grid).size(), 5);
}

void tst_GridFilter::sortFindAndReloadThroughAFilter()
{
    TForm3* form = cars();
    TDBGrid* grid = form->DBGrid1;
    db::Dataset& rows = f.m->ADOAvtomobil;
    grid->openFilterRow();
    typeInto(filterInput(grid, "Дата регистрации"), "15.05.2013");
    QTRY_COMPARE(shown(grid), (QStringList{"А123ВС", "В456ОР", "К321МН", "М654ТТ"}));
    // Sorted, the shown rows only, in the new order.
    grid->setSort(columnTitled(grid, "Год"), Qt::DescendingOrder);
    QCOMPARE(shown(grid), (QStringList{"К321МН", "А123ВС", "В456ОР", "М654ТТ"}));
    QCOMPARE(grid->rowOfRecord(rowOf(rows, "Е789КХ")), -1);
    QCOMPARE(grid->rowOfRecord(rowOf(rows, "В456ОР")), 2);
    QCOMPARE(grid->shownOrder().size(), std::size_t(4));
    // Find goes through the shown rows in their order, and never to a hidden one.
    clickCell(grid, 0, "Госномер");
    form->FindBar1->open();
    typeInto(form->FindBar1->textBox(), "Зел");
    QCOMPARE(rows.fieldByName("Gosnomer").asString(), QStringLiteral("М654ТТ"));
    form->FindBar1->findNext();
    QCOMPARE(rows.fieldByName("Gosnomer").asString(), QStringLiteral("М654ТТ"));
    form->FindBar1->close();
    // A reload keeps the filter and the sort.
    rows.close();
    rows.open();
    QTRY_COMPARE(shown(grid), (QStringList{"К321МН", "А123ВС", "В456ОР", "М654ТТ"}));
    QCOMPARE(countOf(form), QStringLiteral("Показано 4 из 5"));
    QCOMPARE(filterInput(grid, "Дата регистрации")->text(), QStringLiteral("15.05.2013"));
    // The current record is a shown one: Enter and Change act on it.
    QVERIFY(grid->rowOfRecord(rows.recNo()) >= 0);
    QCOMPARE(grid->currentIndex().row(), grid->rowOfRecord(rows.recNo()));
}

void tst_GridFilter::policyWindowCasesFollowTheShownPolicy()
{
    const QString later = f.addPolicy("10.06.2014");
    f.addCase(later, f.typeNamed("Угон"), "03.03.2015");
    f.showMain();
    TForm8* w = f.openWindow();
    TDBGrid* policies = w->DBGrid2;
    TDBGrid* cases = w->DBGrid1;
    QCOMPARE(PolicyFixture::rows(policies), 2);
    PolicyFixture::clickRow(policies, 0);
    const QString first = f.m->ADOStrahovka.fieldByName("ID_S").asString();
    QVERIFY(first != later);
    QCOMPARE(countOf(w->Panel1), QStringLiteral("Записей: 2"));
    // A filter that hides the current policy: the first shown becomes current,
    // and the cases below are its own.
    policies->openFilterRow();
    const int dateColumn = firstColumnOf(policies, db::FieldClass::DateTime);
    QVERIFY(dateColumn >= 0);
    typeInto(policies->filterRow()->input(dateColumn), ">01.01.2014");
    QTRY_COMPARE(PolicyFixture::rows(policies), 1);
    QCOMPARE(countOf(w->Panel1), QStringLiteral("Показано 1 из 2"));
    QTRY_COMPARE(f.m->ADOStrahovka.fieldByName("ID_S").asString(), later);
    QTRY_COMPARE(PolicyFixture::rows(cases), 1);
    QCOMPARE(countOf(w->Panel2), QStringLiteral("Записей: 1"));
    // The cases' own grid filters too, and keeps its filter for the next policy's cases.
    cases->setFocus();
    QTest::keyClick(cases, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    const int textColumn = firstColumnOf(cases, db::FieldClass::String);
    QVERIFY(textColumn >= 0);
    typeInto(cases->filterRow()->input(textColumn), "нет такого");
    QTRY_COMPARE(PolicyFixture::rows(cases), 0);
    QCOMPARE(countOf(w->Panel2), QStringLiteral("Показано 0 из 1"));
    policies->clearFilters();
    QCOMPARE(PolicyFixture::rows(policies), 2);
    PolicyFixture::clickRow(policies, policies->rowOfRecord([&] {
        for (int r = 0; r < f.m->ADOStrahovka.recordCount(); ++r)
            if (f.m->ADOStrahovka.fieldByName("ID_S").stringAt(r) == first)
                return r;
        return -1;
    }()));
    QTRY_COMPARE(f.m->ADOStrahovka.fieldByName("ID_S").asString(), first);
    QTRY_VERIFY(countOf(w->Panel2).startsWith("Показано 0 из "));
    QCOMPARE(PolicyFixture::rows(cases), 0);
}

void tst_GridFilter::lookupOverTheSameDatasetListsEverything()
{
    TForm3* form = cars();
    TDBGrid* grid = form->DBGrid1;
    clickCell(grid, 0, "Марка");
    grid->filterByCurrentValue();
    QCOMPARE(shown(grid).size(), 3);
    TDBLookupComboBox lookup;
    lookup.setListSource(&f.m->DSAvtomobil);
    lookup.setKeyField("ID_AM");
    lookup.setListField("Gosnomer");
    QCOMPARE(lookup.count(), 5);
    QCOMPARE(lookup.dropDownList()->model()->rowCount(), 5);
    QCOMPARE(shown(grid).size(), 3);
}

QTEST_MAIN(tst_GridFilter)
#include "tst_gridfilter.moc"
