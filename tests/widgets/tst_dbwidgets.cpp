// The data-aware widgets over the real data module on each backend: the
// grid, the lookup box and the date picker.
#include "dataset.h"
#include "dateformat.h"
#include "datetimepicker.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <cstdlib>

namespace {

// Scrolls first, since visualRect gives a usable place only for a cell in view, and clicks the
// viewport, which is the widget that receives a view's mouse events.
void clickCell(TDBGrid& grid, int row, int column)
{
    const QModelIndex index = grid.model()->index(row, column);
    grid.scrollTo(index);
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(index).center());
}

QStringList titles(const TDBGrid& grid)
{
    QStringList list;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        list << grid.model()->headerData(c, Qt::Horizontal).toString();
    return list;
}

} // namespace

class tst_DbWidgets : public QObject {
    Q_OBJECT
private slots:
    // Gives the whole class one pass per backend, the date picker tests included, though they open
    // no database.
    void initTestCase_data() { TestDb::backendData(); }

    void gridShowsVisibleFields();
    void gridNeverEditsInPlace();
    void currentRowIsShared();
    void modelResetsNeverNest();
    void lookupKeyAndText_data();
    void lookupKeyAndText();
    void lookupDropDownChooses();
    void lookupStaysQuickWith100000Rows();
    void datePickerIgnoresTheLocale();
    void datePickerTakesDigitsAfterAClick_data();
    void datePickerTakesDigitsAfterAClick();
    void focusedGridShowsItsCurrentRow();
};

void tst_DbWidgets::gridShowsVisibleFields()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    makeRegistry(*module, db);
    reopen(module->ADOAvtomobil);
    TDBGrid grid;
    grid.setDataSource(&module->DSAvtomobil);
    grid.show();

    QCOMPARE(titles(grid), (QStringList{"Год", "Дата регистрации", "Госномер", "Марка", "ФИО владельца", "Цвет"}));
    QCOMPARE(grid.model()->index(0, 1).data().toString(), QStringLiteral("15.05.2013"));
    QCOMPARE(grid.model()->index(0, 4).data().toString(), QStringLiteral("Иванов И. И."));
    QCOMPARE(grid.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QVERIFY(grid.verticalHeader()->isVisible());

    // The row indicator marks the current record and follows it.
    grid.setDataSource(&module->DSCvet);
    auto indicator = [&grid](int row) { return grid.model()->headerData(row, Qt::Vertical).toString(); };
    QVERIFY(!indicator(0).isEmpty());
    QVERIFY(indicator(2).isEmpty());
    // Moves the dataset, not the grid: the indicator and the grid's current row must both follow
    // from 0 to 2.
    module->ADOCvet.setRecNo(2);
    QVERIFY(indicator(0).isEmpty());
    QVERIFY(!indicator(2).isEmpty());
    QCOMPARE(grid.currentIndex().row(), 2);
}

// The program writes only through its procedures: a cell typed into would
// either bypass them or be lost.
void tst_DbWidgets::gridNeverEditsInPlace()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDBGrid grid;
    grid.setDataSource(&module->DSCvet);
    grid.show();
    const QString first = module->ADOCvet.fieldByName("NameC").asString();

    QVERIFY(!(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable));
    // F2, typing and a double click are the usual ways into an item view's editor. Each is tried,
    // as the flag alone would not rule out an editor opened by other code.
    clickCell(grid, 0, 0);
    QTest::keyClick(&grid, Qt::Key_F2);
    QTest::keyClicks(&grid, "yellow");
    QTest::keyClick(&grid, Qt::Key_Return);
    const QModelIndex cell = grid.model()->index(0, 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(cell).center());

    // An editor in a cell would be a child of the viewport.
    QVERIFY(grid.viewport()->findChildren<QWidget*>().isEmpty());
    QCOMPARE(cell.data().toString(), first);
    // The cell could show the old text while the table had changed, so the value is compared again
    // after a reopen.
    reopen(module->ADOCvet);
    QCOMPARE(module->ADOCvet.fieldByName("NameC").asString(), first);
}

// Two grids and a lookup over one data source move and show one current row;
// a reopen makes the first row current in all of them.
void tst_DbWidgets::currentRowIsShared()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    db::Dataset& colours = module->ADOCvet;
    TDBGrid one, other;
    one.setDataSource(&module->DSCvet);
    other.setDataSource(&module->DSCvet);
    TDBLookupComboBox lookup;
    lookup.setListSource(&module->DSCvet);
    lookup.setKeyField("ID_C");
    lookup.setListField("NameC");
    one.show();
    other.show();
    lookup.show();
    // Starts at -1, which is no row, so the check fails if the signal never comes; the value 3
    // shows that the dataset has moved before cellClick is emitted.
    int rowAtClick = -1;
    connect(&one, &TDBGrid::cellClick, this, [&] { rowAtClick = colours.recNo(); });

    clickCell(one, 3, 0);
    QCOMPARE(colours.recNo(), 3);
    QCOMPARE(rowAtClick, 3);
    QCOMPARE(other.currentIndex().row(), 3);

    lookup.setKeyValue(colours.fieldByName("ID_C").integerAt(1));
    QCOMPARE(colours.recNo(), 3);   // setting a value moves nothing
    // Down starts from the lookup's own row, 1, and not from the dataset's, 3: it chooses row 2,
    // and a choice by key, unlike setKeyValue, moves the dataset and both grids.
    QTest::keyClick(&lookup, Qt::Key_Down);
    QCOMPARE(lookup.keyValue(), QVariant(colours.fieldByName("ID_C").integerAt(2)));
    QCOMPARE(colours.recNo(), 2);
    QCOMPARE(one.currentIndex().row(), 2);
    QCOMPARE(other.currentIndex().row(), 2);

    // The reopen sends the dataset from row 2 to row 0, but the lookup holds a key of its own and
    // must still show that key's text.
    const QString chosen = lookup.text();
    reopen(colours);
    QCOMPARE(colours.recNo(), 0);
    QCOMPARE(one.currentIndex().row(), 0);
    QCOMPARE(other.currentIndex().row(), 0);
    QCOMPARE(lookup.text(), chosen);
}

// A grid bound to a dataset still being read resets its model once at a
// time: the read's opening, which its own reset waits for, does not reset it
// again from inside.
void tst_DbWidgets::modelResetsNeverNest()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDBGrid grid;
    grid.show();
    QAbstractItemModel* model = grid.model();
    int depth = 0, deepest = 0, resets = 0;
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { deepest = std::max(deepest, ++depth); });
    connect(model, &QAbstractItemModel::modelReset, this, [&] {
        --depth;
        ++resets;
    });
    db::Dataset* const colours[] = {&module->ADOCvet};
    db::ReadTogether reads(colours, true);
    grid.setDataSource(&module->DSCvet);
    QCOMPARE(deepest, 1);
    QCOMPARE(depth, 0);
    QVERIFY(model->rowCount() > 0);
    QCOMPARE(model->rowCount(), module->ADOCvet.recordCount());
    // The opening's own notice comes later, a reset of its own.
    QTRY_COMPARE(resets, 2);
    QCOMPARE(deepest, 1);
    QCOMPARE(grid.currentIndex().row(), 0);
}

void tst_DbWidgets::lookupKeyAndText_data()
{
    // The columns from source to record say what to look up, text what the box must show, and
    // keyType the type a chosen key must have. The last two rows use keys in no list, for which
    // the text must be empty.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("listField");
    QTest::addColumn<QString>("record");   // a registry key; empty for a key no row has
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("keyType");

    QTest::newRow("integer key") << "DSCvet" << "ID_C" << "NameC" << "colour" << "Оранжевый" << int(QMetaType::LongLong);
    QTest::newRow("text key") << "DSAvtovladelec" << "ID_AV" << "FIO" << "owner" << "Иванов И. И." << int(QMetaType::QString);
    QTest::newRow("integer key of no row") << "DSCvet" << "ID_C" << "NameC" << "" << "" << int(QMetaType::LongLong);
    QTest::newRow("text key of no row") << "DSAvtovladelec" << "ID_AV" << "FIO" << "" << "" << int(QMetaType::QString);
}

void tst_DbWidgets::lookupKeyAndText()
{
    QFETCH(QString, source);
    QFETCH(QString, keyField);
    QFETCH(QString, listField);
    QFETCH(QString, record);
    QFETCH(QString, text);
    QFETCH(int, keyType);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    Registry reg = makeRegistry(*module, db);
    for (db::TableDataset* d : module->tableDatasets())
        reopen(*d);
    db::Dataset& list = *module->dataSource(source)->dataSet();
    const int start = list.recNo();
    // An empty record name asks for a key no row has, of the key field's type: 999999 for an
    // integer field, a phrase for a text one.
    const QVariant key = record.isEmpty()
        ? (keyType == int(QMetaType::QString) ? QVariant(QString("нет такого")) : QVariant(qint64(999999)))
        : reg.keys[record];

    TDBLookupComboBox lookup;
    lookup.setListSource(module->dataSource(source));
    lookup.setKeyField(keyField);
    lookup.setListField(listField);
    QCOMPARE(lookup.text(), QString());
    lookup.setKeyValue(key);

    QCOMPARE(lookup.text(), text);
    QCOMPARE(list.recNo(), start);
    // Chosen entries give keys typed as their key field.
    lookup.setCurrentIndex(0);
    // setCurrentIndex does not emit activated, which in Qt stands for a choice by the user, so the
    // test emits it.
    emit lookup.activated(0);
    // QVariant can compare numbers of different integer types as equal, so the type is checked on
    // its own.
    QCOMPARE(lookup.keyValue().metaType().id(), keyType);
    QCOMPARE(lookup.keyValue(), list.fieldByName(keyField).valueAt(0));
}

void tst_DbWidgets::lookupDropDownChooses()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    db::Dataset& colours = module->ADOCvet;
    TDBLookupComboBox lookup;
    lookup.setListSource(&module->DSCvet);
    lookup.setKeyField("ID_C");
    lookup.setListField("NameC");
    lookup.resize(177, 21);
    lookup.show();
    lookup.setKeyValue(colours.fieldByName("ID_C").integerAt(1));
    // Created after setKeyValue, so that only the choice from the list is counted.
    QSignalSpy chosen(&lookup, &TDBLookupComboBox::keyValueChanged);

    lookup.showPopup();
    QListView* list = lookup.dropDownList();
    QVERIFY(list && list->isVisible());
    QCOMPARE(list->currentIndex().row(), 1);
    // Rows count from 0, so this is index 3, away from the row 1 that is current when the list
    // opens; the click has something to change.
    const QModelIndex third = list->model()->index(3, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());

    QVERIFY(!list->isVisible());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(lookup.keyValue(), QVariant(colours.fieldByName("ID_C").integerAt(3)));
    QCOMPARE(lookup.text(), colours.fieldByName("NameC").stringAt(3));
    QCOMPARE(colours.recNo(), 3);

    // Escape closes the list and keeps the value.
    lookup.showPopup();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!list->isVisible());
    QCOMPARE(lookup.keyValue(), QVariant(colours.fieldByName("ID_C").integerAt(3)));
}

// A long list is read on demand: nothing measures its entries, neither the
// box nor its drop-down, which keeps the box's width.
void tst_DbWidgets::lookupStaysQuickWith100000Rows()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    // Stays attached while its list is emptied and then grows to 100001 rows, to show that its
    // size hint does not follow them.
    TDBLookupComboBox empty;
    empty.setListSource(&module->DSCvet);
    empty.setKeyField("ID_C");
    empty.setListField("NameC");
    // Without the starter colours the counts are exact: 100000 numbered rows and one long one make
    // 100001, the last at index 100000.
    db.exec("DELETE FROM \"Cvet\"");
    reopen(module->ADOCvet);
    const QSize emptyHint = empty.sizeHint();

    if (db.backend() == TestDb::Backend::Sqlite)
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO \"Cvet\" (\"NameC\") SELECT 'Цвет ' || i FROM n");
    else
        db.exec("INSERT INTO \"Cvet\" (\"NameC\") SELECT 'Цвет ' || i FROM generate_series(1, 100000) AS i");
    // Fifty wide letters would stretch the size hint if the entries were measured.
    db.exec(QStringLiteral("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('%1')").arg(QString(50, QChar(u'Ш'))));
    reopen(module->ADOCvet);
    QCOMPARE(module->ADOCvet.recordCount(), 100001);

    TDBLookupComboBox lookup;
    lookup.setListSource(&module->DSCvet);
    lookup.setKeyField("ID_C");
    lookup.setListField("NameC");
    lookup.resize(177, 21);
    lookup.show();
    QCOMPARE(lookup.count(), 100001);
    // QStandardItemModel is what a QComboBox fills by default, with an item per entry; a box on
    // that model would hold a copy of the whole list.
    QVERIFY(!qobject_cast<QStandardItemModel*>(lookup.model()));
    QCOMPARE(lookup.sizeHint(), emptyHint);
    QCOMPARE(empty.sizeHint(), emptyHint);

    const qint64 last = module->ADOCvet.fieldByName("ID_C").integerAt(100000);
    lookup.setKeyValue(last);
    QCOMPARE(lookup.text(), module->ADOCvet.fieldByName("NameC").stringAt(100000));
    lookup.showPopup();
    QListView* list = lookup.dropDownList();
    QVERIFY(list->isVisible());
    // With uniform sizes the view measures one row and takes the rest as alike, instead of asking
    // for the size of 100001.
    QVERIFY(list->uniformItemSizes());
    QCOMPARE(list->model(), lookup.model());
    QCOMPARE(list->window()->width(), lookup.width());
    // With 10 visible rows of 17 pixels, for example, the limit is 10 * 17 + 8 = 178 pixels.
    QVERIFY(list->window()->height() <= lookup.maxVisibleItems() * list->sizeHintForRow(0) + 8);
    QCOMPARE(list->currentIndex().row(), 100000);
    lookup.hidePopup();
}

// The short date format is the program's own: a two-digit year, as some
// locales have it, would corrupt dates on their way back.
void tst_DbWidgets::datePickerIgnoresTheLocale()
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TDateTimePicker picker;
    picker.setDate(QDate(2013, 5, 15));
    const QString shown = picker.text();
    const QString passed = db::dateToStr(picker.date());
    picker.setDate(QDate(1899, 12, 30));
    const QString zero = picker.text();
    // Put back before the checks: a failing QCOMPARE returns at once and would leave the later
    // tests in the US locale.
    QLocale::setDefault(saved);

    QCOMPARE(shown, QStringLiteral("15.05.2013"));
    QCOMPARE(passed, QStringLiteral("15.05.2013"));
    QCOMPARE(zero, QStringLiteral("30.12.1899"));
    QVERIFY(picker.calendarPopup());
}

void tst_DbWidgets::datePickerTakesDigitsAfterAClick_data()
{
    QTest::addColumn<int>("character");   // clicked: on that character of "20.05.2013", -1 past the end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    // The picker starts at 20.05.2013 in every row, so 15 typed into the day must change that part
    // alone. Character 4 is the second digit of the month and 8 the third of the year: a click
    // inside a part must let the typing replace it whole.
    QTest::newRow("day, first digit") << 0 << "15" << QDate(2013, 5, 15);
    QTest::newRow("day, second digit") << 1 << "07" << QDate(2013, 5, 7);
    QTest::newRow("month") << 4 << "11" << QDate(2013, 11, 20);
    QTest::newRow("year") << 8 << "2020" << QDate(2020, 5, 20);
    QTest::newRow("past the end") << -1 << "1999" << QDate(1999, 5, 20);
}

// A clerk clicks into the field, wherever, and types: the digits go into the
// part clicked, as they do when the field is entered with Tab.
void tst_DbWidgets::datePickerTakesDigitsAfterAClick()
{
    QFETCH(int, character);
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    QWidget window;
    auto* before = new QLineEdit(&window);
    before->setGeometry(0, 0, 100, 21);
    auto* picker = new TDateTimePicker(&window);
    picker->setGeometry(40, 120, 186, 21);
    picker->setDate(QDate(2013, 5, 20));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    // The text lies under the field's line edit, where a click lands.
    auto* text = picker->findChild<QLineEdit*>();
    QVERIFY(text);
    const QString shown = text->text();
    QCOMPARE(shown, QStringLiteral("20.05.2013"));
    const QFontMetrics metrics(text->font());
    text->setCursorPosition(0);
    // With the cursor before the first character, the left edge of its rectangle is where the text
    // begins. Character 4 is then clicked at the width of "20.0" plus half the width of "5"; -1
    // clicks 4 pixels from the right edge, beyond the text.
    const int origin = text->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    const int x = character < 0 ? text->width() - 4
                                : origin + metrics.horizontalAdvance(shown.left(character))
                                      + metrics.horizontalAdvance(shown.at(character)) / 2;
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
    QVERIFY(picker->hasFocus());
    // Keys go to whichever widget has the focus, as real ones do, and not straight to the picker.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(picker->date(), date);
}

// Two grids in one window: the one with the keyboard focus draws its current
// row in the highlight colour, the other in another; the focus moving
// between them moves the highlight too.
void tst_DbWidgets::focusedGridShowsItsCurrentRow()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    makeRegistry(*module, db);
    reopen(module->ADOCvet);
    reopen(module->ADOTipK);
    QWidget window;
    auto* upper = new TDBGrid(&window);
    auto* lower = new TDBGrid(&window);
    upper->setGeometry(0, 0, 300, 120);
    lower->setGeometry(0, 130, 300, 120);
    for (TDBGrid* grid : {upper, lower})
        grid->setRowSelect(true);
    upper->setDataSource(&module->DSCvet);
    lower->setDataSource(&module->DSTipK);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QColor highlight = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    // The colour inside the current row's first cell, clear of its text.
    auto rowColour = [](TDBGrid* grid) {
        const QRect cell = grid->visualRect(grid->currentIndex());
        return grid->viewport()->grab().toImage().pixelColor(cell.right() - 3, cell.center().y());
    };

    // The style shades its fill a little.
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 12;
    };
    const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);

    for (TDBGrid* focused : {upper, lower, upper}) {
        TDBGrid* other = focused == upper ? lower : upper;
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        QVERIFY(focused->currentIndex().isValid() && other->currentIndex().isValid());
        QVERIFY2(near(rowColour(focused), highlight), qPrintable(rowColour(focused).name()));
        // The other still shows where it is, in another colour.
        QVERIFY2(!near(rowColour(other), highlight) && !near(rowColour(other), base),
                 qPrintable(rowColour(other).name()));
    }
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included, as below.
QTEST_MAIN(tst_DbWidgets)
#include "tst_dbwidgets.moc"
