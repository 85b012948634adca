// A sheet loaded into a browser's table, on each backend: the check window's
// list of refused rows and its button for each kind of sheet, then the
// database; Отмена of the check window and of the load's progress; the file
// dialog and the registry's own file; a row the database refuses in the
// middle of a load; a list saved by the program and a CSV in Windows-1251
// read from real files; the history of a loaded record; the Russian forms of
// the count.
#include "catalogue.h"
#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "fakesheet.h"
#include "filedialogs.h"
#include "field.h"
#include "history.h"
#include "listexport.h"
#include "loadwrite.h"
#include "loadlist.h"
#include "messages.h"
#include "modalwindow.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "schema.h"
#include "sheetcheck.h"
#include "sqlitefileuse.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"
#include "tloadlist.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Sheet = QList<QStringList>;
// Each helper below branches on these tags: carTag and ownerTag lead to a catalogue browser
// (TForm3), policyTag to the policy window (TForm8), whose records have no single name column to
// compare.
constexpr int carTag = 1, ownerTag = 2, policyTag = 10;

// The test rows give their cells in the order of these titles. The check goes by the title text
// and not by position, so a title changed here without its grid's turns every sheet below into a
// refusal of row 1.
const QStringList ownerTitles{"ФИО", "Адрес", "Телефон", "Дата регистрации", "Дата выдачи ВУ", "Категория ВУ"};
const QStringList carTitles{"Год", "Дата регистрации", "Госномер", "Марка", "ФИО владельца", "Цвет"};
const QStringList policyTitles{"Дата страховки", "Название страховой компании", "Госномер"};

// What the check window showed.
struct Checked {
    // Holds withModal's own answer. The other members are filled only when the window proves to be
    // a TLoadList, so some other window leaves them at their defaults.
    bool shown = false;
    QString button;
    bool loadEnabled = false;
    QStringList refused;   // "row: reason"
};

// Opens the tag's browser through its main menu item, then looks for it among the MDI windows by
// type and Tag, since several TForm3 windows can be open at once. Null when no such window came
// up, which open() passes on to the tests.
TForm3* browser(PolicyFixture& f, int tag)
{
    mainMenuItem(QString::fromLatin1(catalogueRow(tag)->menuItem))->trigger();
    for (QMdiSubWindow* sub : f.main->mdiArea()->subWindowList())
        if (auto* form = qobject_cast<TForm3*>(sub->widget()); form && form->Tag == tag)
            return form;
    return nullptr;
}

// Runs the grid's load on `sheet` and answers the check window with its
// Загрузить (when `load`) or its Отмена.
Checked load(TDBGrid* grid, std::function<std::unique_ptr<sheets::SheetReader>()> sheet, bool load,
             const std::function<void()>& whileShown = {})
{
    // Stands in for the file dialog: the load action gets its sheet from this function. The lambda
    // keeps its own copy of `sheet`, so the opener does not depend on this call's parameters.
    loading::setSheetOpener([sheet](QWidget*) { return sheet(); });
    Checked seen;
    // The first function starts the load and the second is handed the window while it is up, so
    // what the tests want to know of the window has to be copied into `seen` inside the second
    // one.
    seen.shown = withModal([grid] { grid->loadListAction()->trigger(); },
                           [&](QWidget* w) {
                               auto* window = qobject_cast<TLoadList*>(w);
                               if (!window)
                                   return;
                               // Read before either button is clicked, because the click answers
                               // the window and the tests compare these values only after load()
                               // has returned.
                               seen.button = window->LoadButton->text();
                               seen.loadEnabled = window->LoadButton->isEnabled();
                               // Column 0 is the row's number in the sheet and column 1 the
                               // reason. Joined they give lines such as "5: цвет «Лазурный» не
                               // найден", the form the expected lists use.
                               const QAbstractItemModel* list = window->RefusedList->model();
                               for (int r = 0; r < list->rowCount(); ++r)
                                   seen.refused << list->index(r, 0).data().toString() + ": "
                                           + list->index(r, 1).data().toString();
                               // Runs between the check and the write: the list has been made
                               // already and nothing is written until the click.
                               // refusedInTheMiddleRollsBack uses this gap to delete a colour that
                               // the check has found.
                               if (whileShown)
                                   whileShown();
                               (load ? window->LoadButton : window->CancelButton)->click();
                           });
    // The opener would outlive this call, so it is emptied again. fileDialogRefusesTheRegistry
    // triggers the same action without setting one and expects the program's own file dialog.
    loading::setSheetOpener({});
    return seen;
}

// Wraps rows given in the code. Each call of the opener builds a new FakeSheet from the copied
// rows, so reading starts at the title row each time.
Checked load(TDBGrid* grid, const Sheet& sheet, bool yes = true, const std::function<void()>& whileShown = {})
{
    return load(grid, [sheet] { return FakeSheet::of(sheet); }, yes, whileShown);
}


// The texts of a column in the order of its values, through the backend's own aggregate.
QString namesOf(TestDb& t, int tag)
{
    // A policy is told by its date and company together, for example "2013-05-20 Надёжная". In
    // SQLite the date is cut to its first 10 characters, which leaves out any time stored after it
    // and gives the same text as to_char in PostgreSQL.
    if (tag == policyTag)
        return t.backend() == TestDb::Backend::Sqlite
            ? t.scalar("SELECT group_concat(d, ',') FROM (SELECT substr(\"DataS\", 1, 10) || ' ' || \"NameSK\" AS d"
                       " FROM \"Strahovka\" JOIN \"StrahovayaK\" USING (\"ID_SK\") ORDER BY d)")
            : t.scalar("SELECT string_agg(to_char(\"DataS\", 'YYYY-MM-DD') || ' ' || \"NameSK\", ',' ORDER BY 1)"
                       " FROM \"Strahovka\" JOIN \"StrahovayaK\" USING (\"ID_SK\")");
    if (tag == ownerTag)
        return t.backend() == TestDb::Backend::Sqlite
            ? t.scalar("SELECT group_concat(\"FIO\", ',') FROM (SELECT \"FIO\" FROM \"Avtovladelec\" ORDER BY \"FIO\", \"Adres\")")
            : t.scalar("SELECT string_agg(\"FIO\", ',' ORDER BY \"FIO\", \"Adres\") FROM \"Avtovladelec\"");
    // Any tag other than the policies' and the owners' ends here and is read as the cars' plates,
    // so a new tag needs a branch of its own above.
    return t.backend() == TestDb::Backend::Sqlite
        ? t.scalar("SELECT group_concat(\"Gosnomer\", ',') FROM (SELECT \"Gosnomer\" FROM \"Avtomobil\" ORDER BY \"Gosnomer\")")
        : t.scalar("SELECT string_agg(\"Gosnomer\", ',' ORDER BY \"Gosnomer\") FROM \"Avtomobil\"");
}

// Names the grid's current record from its dataset, not from the database. A policy's date
// therefore comes in the field's own form, "01.03.2014 Надёжная", where namesOf gives "2014-03-01
// Надёжная" for the same record.
QString currentName(TDBGrid* grid, int tag)
{
    db::Dataset* rows = grid->dataSource()->dataSet();
    if (tag == policyTag)
        return rows->fieldByName("DataS").asString() + " " + rows->fieldByName("NameSK").asString();
    return rows->fieldByName(tag == ownerTag ? "FIO" : "Gosnomer").asString();
}

// Windows-1251 bytes of a text of Latin and Russian letters.
QByteArray cp1251(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII keeps its codes. А to я (U+0410 to U+044F) are one unbroken run in both encodings,
        // so an offset is enough: Ф is U+0424, 0x14 after А, and becomes 0xC0 + 0x14 = 0xD4, while
        // я becomes 0xFF. Ё and ё lie outside that run in both and need cases of their own. Any
        // other character is lost as '?'.
        if (u < 0x80)
            out += char(u);
        else if (u >= 0x410 && u <= 0x44F)
            out += char(0xC0 + (u - 0x410));
        else if (u == 0x401)
            out += char(0xA8);
        else if (u == 0x451)
            out += char(0xB8);
        else
            out += '?';
    }
    return out;
}

} // namespace

class tst_LoadList : public QObject {
    Q_OBJECT
    PolicyFixture f;

    // Shows the main window and returns the grid whose table the test loads into, or null when the
    // datasets or the window did not come. The tests check the result before they use it.
    TDBGrid* open(int tag)
    {
        f.showMain();
        // The datasets have to be there before the menu opens a window on them: the tests count
        // the grid's rows and compare its current record straight away.
        if (!f.main->waitForDatasets())
            return nullptr;
        // The policies have no browser of their own here. They are the second grid of the policy
        // window, opened by its menu item.
        if (tag == policyTag) {
            mainMenuItem(QStringLiteral("N12"))->trigger();
            TForm8* policies = policyWindow();
            return policies ? policies->DBGrid2 : nullptr;
        }
        TForm3* form = browser(f, tag);
        return form ? form->DBGrid1 : nullptr;
    }

private slots:
    // Data added in initTestCase_data is global in Qt Test: each test function runs once for every
    // backend row, and one with data of its own runs for each pair of the two.
    void initTestCase_data() { TestDb::backendData(); }

    void init()
    {
        // Comes first, since it sets up the f.m, f.t and f.reg used below. init and cleanup
        // surround each data row, so records loaded by one row are not there for the next.
        f.start();
        // Two owners of one name, a second make of the same name, another make.
        TDataModule2& m = *f.m;
        // The two differ in their address, so they are separate owners to the duplicate check,
        // which compares name and address. A car that names its owner as "Смирнов С. С." alone
        // matches both and is refused as ambiguous.
        for (const char* address : {"Москва", "Тверь"})
            callProc(m, "SPInsEdit_Avtovladelec", {{"@ID_AV", ""}, {"@FIO", "Смирнов С. С."}, {"@Adres", address},
                                                   {"@Telefon", "1"}, {"@DataR", "01.01.2013"},
                                                   {"@DataVU", "01.01.2010"}, {"@KatVU", "B"}});
        callProc(m, "SPInsEdit_Model", {{"@ID_MOD", 0}, {"@NameMod", "Нива"}, {"@GodMod", "2012"},
                                        {"@FK_TK", f.reg.keys["tipk"]}});
        // A make refers to its model by key, so the model is added first and the key it was given
        // is read back by name.
        const QString niva = f.t->scalar("SELECT \"ID_MOD\" FROM \"Model\" WHERE \"NameMod\" = 'Нива'");
        // With the fixture's own Лада this makes two makes of that name. "Лада" alone becomes
        // ambiguous, while "Лада — Нива", make and model together, still finds one. BMW below
        // stays unique and serves the rows that should load.
        callProc(m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "Лада"}, {"@FK_MOD", niva.toLongLong()}});
        callProc(m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "BMW"}, {"@FK_MOD", niva.toLongLong()}});
    }
    void cleanup() { f.stop(); }

    void checkAndLoad_data();
    void checkAndLoad();
    void cancelWritesNothing();
    void fileDialogRefusesTheRegistry();
    void refusedInTheMiddleRollsBack();
    void cancelledLoadRollsBack();
    void savedListLoadsBackAsNothingNew();
    void windows1251Csv();
    void historyNamesWhoLoaded();
    void recordsInRussian_data();
    void recordsInRussian();
};

// Refusals are numbered by the sheet's rows, the titles being row 1 and the first record row 2. An
// empty `current` marks a sheet from which nothing is loaded.
void tst_LoadList::checkAndLoad_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("after");     // the table's names afterwards
    QTest::addColumn<QString>("current");   // the record current afterwards

    // The owners before any load: the fixture's Иванов and the two Смирнов added by init, as
    // namesOf lists them.
    const QString before = "Иванов И. И.,Смирнов С. С.,Смирнов С. С.";
    // Mixes the cell kinds on purpose: each of the two date columns comes once as a date cell and
    // once as text, the telephone once as a number, and one address has spaces around it.
    // checkAndLoad reads the stored values back for this row by its name, so renaming it would
    // silently drop those checks.
    QTest::newRow("good rows, dates as cells and as text")
        << ownerTag
        << Sheet{ownerTitles,
                 {"Петров П. П.", " Москва ", "123", "d:01.02.2013", "03.04.2010", "B"},
                 {"Сидоров С. С.", "Тверь", "n:456", "05.06.2014", "d:07.08.2011", "C"}}
        << QStringList{} << "Загрузить 2 записи"
        << "Иванов И. И.,Петров П. П.,Сидоров С. С.,Смирнов С. С.,Смирнов С. С." << "Петров П. П.";
    QTest::newRow("titles in another order")
        << ownerTag
        << Sheet{{"Категория ВУ", "Адрес", "ФИО", "Дата выдачи ВУ", "Телефон", "Дата регистрации"},
                 {"B", "Москва", "Петров П. П.", "03.04.2010", "1", "01.02.2013"}}
        << QStringList{} << "Загрузить 1 запись" << "Иванов И. И.,Петров П. П.,Смирнов С. С.,Смирнов С. С."
        << "Петров П. П.";
    // A fault in the titles refuses the sheet as a whole: there is one line, for row 1, and the
    // good record below it is neither listed nor counted for loading.
    QTest::newRow("a missing column")
        << ownerTag
        << Sheet{{"ФИО", "Телефон", "Дата регистрации", "Дата выдачи ВУ", "Категория ВУ"},
                 {"Петров П. П.", "1", "01.02.2013", "03.04.2010", "B"}}
        << QStringList{"1: нет столбца «Адрес»"} << "Загрузить 0 записей" << before << "";
    // Both faults of the title row come in a single line, parted by "; ", not as two refusals of
    // row 1.
    QTest::newRow("an unknown title and one twice")
        << ownerTag
        << Sheet{ownerTitles + QStringList{"Отчество", "ФИО"},
                 {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "B", "Петрович", "Петров"}}
        << QStringList{"1: лишний столбец «Отчество»; столбец «ФИО» повторяется"} << "Загрузить 0 записей" << before
        << "";
    // 31.02.2020 has the right form but is no day of the calendar, while 2020-01-01 is not in the
    // expected form, hence two different reasons. Rows 3 to 5 have the same name and address as
    // row 7 but were refused, so they do not count as earlier copies: row 7 is accepted, and row 8
    // is refused as a copy of row 7 although its telephone, dates and category differ.
    QTest::newRow("every refusal of a value")
        << ownerTag
        << Sheet{ownerTitles,
                 {"", "Москва", "1", "01.02.2013", "03.04.2010", "B"},
                 {"Петров П. П.", "Москва", "1", "31.02.2020", "03.04.2010", "B"},
                 {"Петров П. П.", "Москва", "1", "2020-01-01", "03.04.2010", "B"},
                 {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "ABCDEF"},
                 {"Иванов И. И.", "Тверь", "1", "01.02.2013", "03.04.2010", "B"},
                 {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "B"},
                 {"Петров П. П.", "Москва", "2", "02.02.2013", "04.04.2010", "C"}}
        << QStringList{"2: не заполнено поле «ФИО»",
                       "3: «Дата регистрации»: нет такой даты «31.02.2020»",
                       "4: «Дата регистрации»: «2020-01-01» не дата (дд.мм.гггг)",
                       "5: «Категория ВУ»: текст длиннее 5 знаков",
                       "6: запись «Иванов И. И., Тверь» уже есть в реестре",
                       "8: запись «Петров П. П., Москва» уже есть в строке 7"}
        << "Загрузить 1 запись" << "Иванов И. И.,Петров П. П.,Смирнов С. С.,Смирнов С. С." << "Петров П. П.";
    // Of the nine records, rows 2, 9 and 10 pass, hence "3 записи". Row 6 has two references that
    // are not found and tells both in one line. Row 7 is refused for its plate alone, its other
    // values being unlike those of the car already there. Row 8 has a year of five characters
    // where four fit.
    QTest::newRow("cars: references by their names")
        << carTag
        << Sheet{carTitles,
                 {"n:2015", "d:01.01.2015", "В111ВВ", "BMW", "Иванов И. И.", "Оранжевый"},
                 {"2016", "02.02.2016", "В222ВВ", "Лада", "Иванов И. И.", "Оранжевый"},
                 {"2016", "02.02.2016", "В333ВВ", "BMW", "Смирнов С. С.", "Оранжевый"},
                 {"2016", "02.02.2016", "В444ВВ", "BMW", "Иванов И. И.", "Лазурный"},
                 {"2016", "02.02.2016", "В555ВВ", "Опель", "Петров П. П.", "Оранжевый"},
                 {"2016", "02.02.2016", "А123ВС", "BMW", "Иванов И. И.", "Оранжевый"},
                 {"20155", "02.02.2016", "В666ВВ", "BMW", "Иванов И. И.", "Оранжевый"},
                 {"2017", "03.03.2017", "В777ВВ", "BMW", "Иванов И. И.", "Оранжевый"},
                 {"2017", "03.03.2017", "В888ВВ", "Лада — Нива", "Иванов И. И.", "Оранжевый"}}
        << QStringList{"3: марка «Лада» неоднозначна: 2 записи",
                       "4: владелец «Смирнов С. С.» неоднозначен: 2 записи",
                       "5: цвет «Лазурный» не найден",
                       "6: марка «Опель» не найдена; владелец «Петров П. П.» не найден",
                       "7: запись «А123ВС» уже есть в реестре",
                       "8: «Год»: текст длиннее 4 знаков"}
        << "Загрузить 3 записи" << "А123ВС,В111ВВ,В777ВВ,В888ВВ" << "В111ВВ";
    // A policy is a duplicate when date, company and car all agree. Row 6 gives its date as text
    // and row 2 as a date cell, yet they are found equal, so the comparison is of the values read
    // and not of the cells. Row 3 repeats the fixture's policy.
    QTest::newRow("policies: a company and a car by their names")
        << policyTag
        << Sheet{policyTitles,
                 {"d:01.03.2014", "Надёжная", "А123ВС"},
                 {"20.05.2013", "Надёжная", "А123ВС"},
                 {"02.03.2014", "Гарант", "А123ВС"},
                 {"03.03.2014", "Надёжная", "Х000ХХ"},
                 {"01.03.2014", "Надёжная", "А123ВС"}}
        << QStringList{"3: запись «20.05.2013, Надёжная, А123ВС» уже есть в реестре",
                       "4: страховая компания «Гарант» не найдена",
                       "5: автомобиль «Х000ХХ» не найден",
                       "6: запись «01.03.2014, Надёжная, А123ВС» уже есть в строке 2"}
        << "Загрузить 1 запись" << "2013-05-20 Надёжная,2014-03-01 Надёжная" << "01.03.2014 Надёжная";
}

// The check window lists what the check refused before anything is written;
// Загрузить writes the rest and the list shows them, the first one current.
void tst_LoadList::checkAndLoad()
{
    QFETCH(int, tag);
    QFETCH(Sheet, sheet);
    QFETCH(QStringList, refused);
    QFETCH(QString, button);
    QFETCH(QString, after);
    QFETCH(QString, current);
    TDBGrid* grid = open(tag);
    QVERIFY(grid);
    // Taken before the load, so that the difference afterwards is the number of records the grid
    // has gained.
    const int rowsBefore = grid->dataSource()->dataSet()->recordCount();

    const Checked seen = load(grid, sheet, true);
    QVERIFY(seen.shown);
    // As one text, so that a failure shows the lines.
    QCOMPARE(seen.refused.join('\n'), refused.join('\n'));
    QCOMPARE(seen.button, button);
    QCOMPARE(seen.loadEnabled, button != "Загрузить 0 записей");
    QCOMPARE(namesOf(*f.t, tag), after);
    // Counted in the grid's own dataset, while namesOf above asks the database. Together they show
    // that the rows were written and also that the list was read anew.
    const int loaded = grid->dataSource()->dataSet()->recordCount() - rowsBefore;
    // Nothing was accepted, so the grid must be unchanged and no message may report a load of zero
    // records.
    if (current.isEmpty()) {
        QCOMPARE(loaded, 0);
        QVERIFY(!f.messages.contains(QStringLiteral("Загружено записей: 0")));
    } else {
        QVERIFY(loaded > 0);
        QCOMPARE(f.messages.last(), QStringLiteral("Загружено записей: %1").arg(loaded));
        // The current record has to be the first one loaded in the sheet's order. With "Петров П.
        // П." before "Сидоров С. С." the cursor stands on Петров, not on the last row written.
        QCOMPARE(currentName(grid, tag), current);
    }
    // The stored values behind the mixed cells: " Москва " without its spaces, 01.02.2013 read day
    // first as 2013-02-01, and the number 456 as the text "456" with no decimal part. The dates
    // are compared by their beginning, which allows for a time after the day.
    if (QTest::currentDataTag() == QLatin1String("good rows, dates as cells and as text")) {
        QCOMPARE(f.t->scalar("SELECT \"Adres\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров П. П.'"), "Москва");
        QVERIFY(f.t->scalar("SELECT \"DataR\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров П. П.'").startsWith("2013-02-01"));
        QVERIFY(f.t->scalar("SELECT \"DataVU\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Сидоров С. С.'").startsWith("2011-08-07"));
        QCOMPARE(f.t->scalar("SELECT \"Telefon\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Сидоров С. С.'"), "456");
    }
}

// The sheet has one good record, which the button offers to load, so the unchanged table is due to
// Отмена and not to a refusal. No message may follow either.
void tst_LoadList::cancelWritesNothing()
{
    TDBGrid* grid = open(ownerTag);
    QVERIFY(grid);
    const QString before = namesOf(*f.t, ownerTag);
    const Checked seen = load(grid, Sheet{ownerTitles, {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "B"}},
                              false);
    QVERIFY(seen.shown);
    QCOMPARE(seen.button, QStringLiteral("Загрузить 1 запись"));
    QCOMPARE(namesOf(*f.t, ownerTag), before);
    QVERIFY(f.messages.isEmpty());
}

// The load asks for its file in the program's own file dialog, which goes by
// names only; the registry's own file, chosen there, is refused without
// being opened, and the program keeps its locks on it.
void tst_LoadList::fileDialogRefusesTheRegistry()
{
    TDBGrid* grid = open(ownerTag);
    QVERIFY(grid);
    const QString registry = f.t->settings().sqlitePath;
    // Only with SQLite is the registry a file that could be chosen. With PostgreSQL the dialog is
    // looked at for its title, filters and icon provider and then rejected.
    const bool file = f.t->backend() == TestDb::Backend::Sqlite;
    QString title;
    QStringList filters;
    bool byNames = false;
    const bool shown = withModal([grid] { grid->loadListAction()->trigger(); }, [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return;
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        byNames = dialog->iconProvider() == nameOnlyIconProvider();
        if (!file) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QFileInfo(registry).absolutePath());
        // Typed in: the dialog's filter does not list it.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return;
        name->setText(registry);
        // QFileDialog keeps accept() protected, but it is a slot of QDialog and so can be called
        // by name. The direct connection runs it at once, before this function returns.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    });
    QVERIFY(shown);
    QCOMPARE(title, QStringLiteral("Загрузить из Excel"));
    // The expected list comes from a second dialog given the same filter string, so that Qt splits
    // both in the same way.
    QCOMPARE(filters, QFileDialog(nullptr, {}, {}, sheets::sheetFileFilter()).nameFilters());
    QVERIFY(byNames);
    if (!file) {
        QVERIFY(f.messages.isEmpty());
        return;
    }
    QCOMPARE(f.errors, QStringList{});
    QCOMPARE(f.messages, QStringList{"Файл не прочитан: это файл реестра, а не список"});
    // With SQLite's write-ahead log the locks are on the database and on its -shm file, so both
    // are looked up.
    const std::optional<db::FileId> held = db::fileAt(registry), shm = db::fileAt(registry + "-shm");
    QVERIFY(held && shm);
    // POSIX drops all of a process's record locks on a file as soon as it closes any descriptor of
    // that file. Opening the registry as a sheet, even just to reject it, would therefore cost the
    // open database its locks.
    QVERIFY(db::lockedThroughOwnDescriptor(*held));
    QVERIFY(db::lockedThroughOwnDescriptor(*shm));
}

// A colour that goes while the check window is up: the database refuses the
// row that names it, the rows before it are taken back, and the message
// names the row.
void tst_LoadList::refusedInTheMiddleRollsBack()
{
    // Added before the window opens, so that the check finds the colour and accepts all three
    // rows.
    callProc(*f.m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Лазурный"}});
    TDBGrid* grid = open(carTag);
    QVERIFY(grid);
    const QString before = namesOf(*f.t, carTag);
    const Checked seen = load(grid,
                              Sheet{carTitles,
                                    {"2015", "01.01.2015", "В111ВВ", "BMW", "Иванов И. И.", "Оранжевый"},
                                    {"2016", "02.02.2016", "В222ВВ", "BMW", "Иванов И. И.", "Лазурный"},
                                    {"2017", "03.03.2017", "В333ВВ", "BMW", "Иванов И. И.", "Оранжевый"}},
                              true, [this] { f.t->exec("DELETE FROM \"Cvet\" WHERE \"NameC\" = 'Лазурный'"); });
    QVERIFY(seen.shown);
    // An empty list and three records on the button show that the check passed the row, so the
    // refusal below comes from the database while writing.
    QCOMPARE(seen.refused.join('\n'), QString());
    QCOMPARE(seen.button, QStringLiteral("Загрузить 3 записи"));
    // Row 2 of the sheet, В111ВВ, comes before the refused row 3. Its absence afterwards shows
    // that the whole load is one transaction.
    QCOMPARE(namesOf(*f.t, carTag), before);
    // One message in all: the failure must not be followed by a report of loaded records.
    QCOMPARE(f.messages.size(), 1);
    QVERIFY2(f.messages.first().startsWith("Ничего не загружено: строка 3 не записана."), qPrintable(f.messages.first()));
    QVERIFY(!f.m->ADOAvto.inTransaction());
}

// Отмена of the load's progress takes back the rows written so far.
void tst_LoadList::cancelledLoadRollsBack()
{
    TDBGrid* grid = open(ownerTag);
    QVERIFY(grid);
    Sheet sheet{ownerTitles};
    // The names differ by their number, so no row is a duplicate of another. There are enough of
    // them for the progress to be told before the last one is written.
    for (int i = 0; i < 500; ++i)
        sheet << QStringList{QStringLiteral("Загруженный %1").arg(i), "Москва", "1", "01.02.2013", "03.04.2010", "B"};
    FakeSheet reader(sheet);
    const schema::TableDef& owners = schema::table("Avtovladelec");
    // Owners name no other table's records, so no references are needed. The held values are left
    // empty too, which means the check compares the rows only with each other.
    const QHash<QString, loading::NamedKeys> references;
    const db::HeldValues held;
    const loading::SheetCheck check = loading::checkSheet({owners, references, held}, reader);
    QCOMPARE(check.accepted.size(), std::size_t(500));
    const QString before = namesOf(*f.t, ownerTag);
    qint64 told = 0;
    // Calls the writer directly, without the windows, because returning false from the progress
    // function is what Отмена comes to. `told` keeps the count given at the last call.
    const loading::WriteOutcome outcome = loading::writeRows(owners, check.accepted, [&told](qint64 done, qint64) {
        told = done;
        return false;
    });
    QVERIFY(!outcome.written);
    // Above zero, rows had been written that must be taken back; below 500, the load stopped
    // before its end.
    QVERIFY(told > 0 && told < 500);
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QCOMPARE(namesOf(*f.t, ownerTag), before);
}

// A list the program saved, read back from its file: every row is there already.
void tst_LoadList::savedListLoadsBackAsNothingNew()
{
    // A make's name names one record here: the registry's Лада.
    f.t->exec("DELETE FROM \"Marka\" WHERE \"NameM\" = 'Лада' AND \"ID_M\" <> " + f.reg.keys["make"].toString());
    TDBGrid* grid = open(carTag);
    QVERIFY(grid);
    QTemporaryDir dir;
    const QString path = dir.filePath("cars.xlsx");
    { QFile empty(path); QVERIFY(empty.open(QIODevice::WriteOnly)); }
    // The saved list is titled with the fields' display labels, and the load looks for its columns
    // by title. This test therefore also holds the two sets of titles together: a label that
    // differs would be refused in row 1.
    std::vector<reports::ListColumn> columns;
    for (const db::Field* field : grid->shownFields())
        columns.push_back({field, field->displayLabel()});
    QVERIFY(reports::writeList(path, *grid->dataSource()->dataSet(), columns, {}));
    const QString before = namesOf(*f.t, carTag);
    const Checked seen = load(grid, [path] { return sheets::openSheet(path); }, true);
    QVERIFY(seen.shown);
    // The one car of the registry, in the first row under the titles. Its make, owner and colour
    // were saved as names and had to be found again, or the reason would be a different one.
    QCOMPARE(seen.refused, QStringList{"2: запись «А123ВС» уже есть в реестре"});
    QCOMPARE(seen.button, QStringLiteral("Загрузить 0 записей"));
    QVERIFY(!seen.loadEnabled);
    QCOMPARE(namesOf(*f.t, carTag), before);
}

void tst_LoadList::windows1251Csv()
{
    TDBGrid* grid = open(ownerTag);
    QVERIFY(grid);
    QTemporaryDir dir;
    const QString path = dir.filePath("owners.csv");
    {
        // The block closes the file before the load opens it, so the bytes are on disk by then.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Semicolons part the fields and nothing in the file tells its encoding, so the reader has
        // to recognise it. The name Ёлкин Ё. Ё. brings in the letter that lies outside the run
        // from А to я.
        file.write(cp1251("ФИО;Адрес;Телефон;Дата регистрации;Дата выдачи ВУ;Категория ВУ\r\n"
                          "Ёлкин Ё. Ё.;Москва;1;01.02.2013;03.04.2010;B\r\n"));
    }
    const Checked seen = load(grid, [path] { return sheets::openSheet(path); }, true);
    QVERIFY(seen.shown);
    QCOMPARE(seen.refused, QStringList{});
    QCOMPARE(seen.button, QStringLiteral("Загрузить 1 запись"));
    QCOMPARE(f.t->scalar("SELECT \"Adres\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Ёлкин Ё. Ё.'"), "Москва");
    QCOMPARE(currentName(grid, ownerTag), QStringLiteral("Ёлкин Ё. Ё."));
}

// A loaded record's history is written as for one typed in, by the same name.
void tst_LoadList::historyNamesWhoLoaded()
{
    TDBGrid* grid = open(ownerTag);
    QVERIFY(grid);
    QVERIFY(load(grid, Sheet{ownerTitles, {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "B"}}).shown);
    const QString loaded = f.t->scalar("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров П. П.'");
    const QString typed = f.reg.keys["owner"].toString();
    const std::vector<db::HistoryEntry> entries = db::readHistory(f.m->ADOAvto, "Avtovladelec", loaded);
    const std::vector<db::HistoryEntry> typedEntries = db::readHistory(f.m->ADOAvto, "Avtovladelec", typed);
    // A loaded record has exactly one entry, its adding: the load does not insert a row and then
    // change it.
    QCOMPARE(entries.size(), std::size_t(1));
    // front() of an empty vector is undefined, so the size is checked before the names are
    // compared.
    QVERIFY(!typedEntries.empty());
    QCOMPARE(entries.front().action, db::HistoryAction::Added);
    QVERIFY(!entries.front().who.isEmpty());
    QCOMPARE(entries.front().who, typedEntries.front().who);
}

void tst_LoadList::recordsInRussian_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    // The last two digits decide first: 11 to 14 take "записей", which is why 111 differs from
    // 101. Otherwise the last digit decides: 1 gives "запись", 2 to 4 give "записи", the rest
    // "записей". So 21 is "21 запись" and 1002 is "1002 записи".
    const std::pair<int, const char*> rows[] = {
        {0, "0 записей"},   {1, "1 запись"},    {2, "2 записи"},    {4, "4 записи"},     {5, "5 записей"},
        {11, "11 записей"}, {12, "12 записей"}, {14, "14 записей"}, {21, "21 запись"},   {22, "22 записи"},
        {25, "25 записей"}, {101, "101 запись"}, {111, "111 записей"}, {1002, "1002 записи"},
    };
    for (const auto& [count, text] : rows)
        QTest::newRow(text) << count << QString::fromUtf8(text);
}

void tst_LoadList::recordsInRussian()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(loading::recordsText(count), text);
}

QTEST_MAIN(tst_LoadList)
#include "tst_loadlist.moc"
