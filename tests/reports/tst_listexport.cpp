// "Сохранить список в Excel…" of the grids: the cars browser's list and the
// policy window's cases read back with openpyxl cell by cell, numbers from a
// numeric field, the context menu by mouse and keyboard, and saves that are
// cancelled or fail leaving nothing behind.
#include "datasource.h"
#include "dbgrid.h"
#include "filterrow.h"
#include "listexport.h"
#include "officereader.h"
#include "policyfixture.h"
#include "reporterror.h"
#include "reportfixture.h"
#include "smalldisk.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <unistd.h>

namespace {

// Each cell as "value type format", row by row.
QList<QStringList> cells(const QJsonObject& book)
{
    QList<QStringList> rows;
    for (const QJsonValue& r : book["rows"].toArray()) {
        QStringList row;
        for (const QJsonValue& v : r.toArray()) {
            const QJsonObject c = v.toObject();
            const QString value = c["value"].isDouble() ? QString::number(c["value"].toDouble())
                                                        : c["value"].toString();
            row << QStringLiteral("%1 %2 %3").arg(value, c["type"].toString(), c["format"].toString());
        }
        rows << row;
    }
    return rows;
}

QStringList texts(const QStringList& values)
{
    QStringList row;
    for (const QString& v : values)
        row << v + " s General";
    return row;
}

// Acts on the first top-level widget of a kind once it is up, polling from
// the event loop that whoever waits runs.
template <typename W>
void whenUp(std::function<void(W*)> act)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* up = qobject_cast<W*>(w); up && up->isVisible()) {
                timer->deleteLater();
                timer->stop();
                act(up);
                return;
            }
    });
    timer->start(0);
}

// Chooses the list command of whatever context menu opens next.
void chooseSaveFromMenu(QStringList* items)
{
    QTimer::singleShot(0, qApp, [items] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            *items << a->text();
        menu->setActiveAction(menu->actions().value(0));
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

QStringList allFiles(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

namespace {
const db::FieldDef manyColourFields[] = {
    {"CodeC", db::FieldClass::AutoInc, "ID_C", "Код", 0, true},
    {"NameC", db::FieldClass::String, "NameC", "Цвет", 50, true},
};
} // namespace

class tst_ListExport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    // The main window installs the command for every grid.
    void cleanupTestCase() { TDBGrid::setListSaver({}); }
    void init()
    {
        f.start();
        callProc(*f.m, "SPInsEdit_Avtovladelec",
                 {{"@ID_AV", ""}, {"@FIO", "Семёнов С. С."}, {"@Adres", "Клин"}, {"@Telefon", "2"},
                  {"@DataR", "02.02.2012"}, {"@DataVU", "03.03.2003"}, {"@KatVU", "C"}});
        const QString semenov = f.t->scalar("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"KatVU\" = 'C'");
        callProc(*f.m, "SPInsEdit_Avtomobil",
                 {{"@ID_AM", ""}, {"@God", "0999"}, {"@DataAM", "29.02.2016"}, {"@Gosnomer", "Я001ЯЯ"},
                  {"@FK_M", f.reg.keys["make"]}, {"@FK_C", f.reg.keys["colour"]}, {"@FK_AV", semenov}});
        f.showMain();
    }
    void cleanup() { f.stop(); }

    void carsBrowserByRightClick();
    void casesOfThePolicyWindowByMenuKey();
    void numericFieldAsNumbers();
    void sortedListInTheOrderShown();
    void filteredListHoldsTheRowsShown_data();
    void filteredListHoldsTheRowsShown();
    void fileNameOfACaption_data();
    void fileNameOfACaption();
    void cancelledSaveLeavesNothing();
    void listNotOpenedIsNamedAndPrivate();
    void cancelWhileZippingLeavesNothing();
    void listReplacedWhileSavingLeavesNothing();
    void fullDiskKeepsNoFileOpen();

private:
    // A list of `count` colours that the database makes up itself, enough
    // rows for a save that lasts; closed before the fixture's module goes.
    std::unique_ptr<db::TableDataset> manyColours(int count);
    PolicyFixture f;
};

std::unique_ptr<db::TableDataset> tst_ListExport::manyColours(int count)
{
    f.t->exec(QStringLiteral("CREATE VIEW \"VMany\" AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < %1) SELECT i AS \"ID_C\", 'Цвет номер ' || i AS \"NameC\" FROM n")
                  .arg(count));
    auto many = std::make_unique<db::TableDataset>(f.m->ADOAvto, db::TableSpec{"Many", "VMany", manyColourFields});
    many->open();
    return many;
}

void tst_ListExport::carsBrowserByRightClick()
{
    ReportCapture capture;
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    TDBGrid* grid = form->DBGrid1;
    QStringList items;
    chooseSaveFromMenu(&items);
    const QPoint at = grid->visualRect(grid->model()->index(0, 2)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);

    QCOMPARE(items, (QStringList{"Сохранить список в Excel…", "История записи…", "Печать списка…",
                                 "Отбор по значению", "Снять отбор", "Строка отбора", "Загрузить из Excel…"}));
    QCOMPARE(capture.files(), QStringList{"Автомобиль.xlsx"});
    QCOMPARE(capture.opened, QStringList{capture.folder() + "/Автомобиль.xlsx"});
    const QJsonObject book = officereader::readWorkbookRows(capture.opened.first());
    // The year is a text field and stays text; dates are dates, shown as the grid shows them.
    const QList<QStringList> expected{
        texts({"Год", "Дата регистрации", "Госномер", "Марка", "ФИО владельца", "Цвет"}),
        {"2012 s General", "2013-05-15T00:00:00 d dd.mm.yyyy", "А123ВС s General", "Лада s General",
         "Иванов И. И. s General", "Оранжевый s General"},
        {"0999 s General", "2016-02-29T00:00:00 d dd.mm.yyyy", "Я001ЯЯ s General", "Лада s General",
         "Семёнов С. С. s General", "Оранжевый s General"},
    };
    QCOMPARE(cells(book), expected);
}

void tst_ListExport::casesOfThePolicyWindowByMenuKey()
{
    f.addCase(f.reg.keys["policy"].toString(), f.typeNamed("Угон"), "01.12.2014");
    ReportCapture capture;
    TForm8* w = f.openWindow();
    PolicyFixture::clickRow(w->DBGrid2, 0);
    TDBGrid* grid = w->DBGrid1;
    QCOMPARE(PolicyFixture::rows(grid), 2);
    QStringList items;
    chooseSaveFromMenu(&items);
    // What the window system makes of the Menu key.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(grid, &key);

    QCOMPARE(items, (QStringList{"Сохранить список в Excel…", "История записи…", "Печать списка…",
                                 "Отбор по значению", "Снять отбор", "Строка отбора"}));
    QCOMPARE(capture.files(), QStringList{"Страховой случай.xlsx"});
    QCOMPARE(capture.opened.size(), 1);
    const QJsonObject book = officereader::readWorkbookRows(capture.opened.first());
    QCOMPARE(book["sheets"].toArray().size(), 1);
    const QString firstType = f.m->VSPStrahS.fieldByName("NameTSS").stringAt(0);
    const QString secondType = f.m->VSPStrahS.fieldByName("NameTSS").stringAt(1);
    const QString firstDate = f.m->VSPStrahS.fieldByName("DataSS").asDateTime().date().toString(Qt::ISODate);
    const QString secondDate = firstDate == "2013-05-21" ? "2014-12-01" : "2013-05-21";
    QCOMPARE(cells(book), (QList<QStringList>{
                              texts({"Дата страхового случая", "Тип страхового случая"}),
                              {firstDate + "T00:00:00 d dd.mm.yyyy", firstType + " s General"},
                              {secondDate + "T00:00:00 d dd.mm.yyyy", secondType + " s General"},
                          }));
    QVERIFY(firstType == "Угон" || secondType == "Угон");
}

// A list of a field that is numeric gives numbers; a caption that no file
// name may carry is made safe.
void tst_ListExport::numericFieldAsNumbers()
{
    const db::FieldDef fields[] = {
        {"CodeC", db::FieldClass::AutoInc, "ID_C", "Код", 0, true},
        {"NameC", db::FieldClass::String, "NameC", "Цвет", 50, true},
    };
    db::TableDataset colours(f.m->ADOAvto, {"Colours", "VCvet", fields});
    colours.open();
    db::DataSource source(QStringLiteral("DSColours"), colours);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Цвета: коды/имена?"));
    auto* grid = new TDBGrid(&window);
    grid->setDataSource(&source);
    ReportCapture capture;

    grid->saveListAction()->trigger();

    QCOMPARE(capture.files(), QStringList{"Цвета_ коды_имена_.xlsx"});
    const QJsonObject book = officereader::readWorkbookRows(capture.opened.value(0));
    QList<QStringList> expected{texts({"Код", "Цвет"})};
    for (int row = 0; row < colours.recordCount(); ++row)
        expected << QStringList{QString::number(colours.fieldByName("ID_C").integerAt(row)) + " n General",
                                colours.fieldByName("NameC").stringAt(row) + " s General"};
    QVERIFY(expected.size() > 2);
    QCOMPARE(cells(book), expected);
}

// A sorted grid's list goes in the order shown; the dataset keeps its own.
void tst_ListExport::sortedListInTheOrderShown()
{
    ReportCapture capture;
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    form->DBGrid1->setSort(0, Qt::AscendingOrder);   // Год: "0999" before "2012"
    reports::saveGridList(*form->DBGrid1, 0);
    QCOMPARE(capture.opened.size(), 1);
    QStringList numbers;
    for (const QStringList& row : cells(officereader::readWorkbookRows(capture.opened.first())))
        numbers << row.value(2);
    QCOMPARE(numbers, (QStringList{"Госномер s General", "Я001ЯЯ s General", "А123ВС s General"}));
    QCOMPARE(f.m->ADOAvtomobil.fieldByName("Gosnomer").stringAt(0), QStringLiteral("А123ВС"));
}

void tst_ListExport::filteredListHoldsTheRowsShown_data()
{
    QTest::addColumn<QString>("year");   // typed into the filter row under "Год"
    QTest::addColumn<bool>("sorted");    // by the year, going down
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("one of two") << "<2000" << false << QStringList{"Я001ЯЯ s General"};
    QTest::newRow("both, sorted") << "0" << true << QStringList{"А123ВС s General", "Я001ЯЯ s General"};
    QTest::newRow("none") << ">2020" << true << QStringList{};
}

// The saved list holds what the grid shows through its filter, in its order.
void tst_ListExport::filteredListHoldsTheRowsShown()
{
    QFETCH(QString, year);
    QFETCH(bool, sorted);
    QFETCH(QStringList, numbers);
    ReportCapture capture;
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    TDBGrid* grid = form->DBGrid1;
    if (sorted)
        grid->setSort(0, Qt::DescendingOrder);
    grid->openFilterRow();
    QLineEdit* box = grid->filterRow()->input(0);
    QCOMPARE(box->accessibleName(), QStringLiteral("Отбор: Год"));
    box->setText(year);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(grid->model()->rowCount(), numbers.size());
    reports::saveGridList(*grid, 0);
    QCOMPARE(capture.opened.size(), 1);
    QStringList saved;
    for (const QStringList& row : cells(officereader::readWorkbookRows(capture.opened.first())))
        saved << row.value(2);
    QCOMPARE(saved, QStringList{"Госномер s General"} + numbers);
    QCOMPARE(f.m->ADOAvtomobil.recordCount(), 2);
}

// The list holds every owner's name and address: only the user may read it,
// and when nothing can open it the clerk is told where it is.
void tst_ListExport::listNotOpenedIsNamedAndPrivate()
{
    ReportCapture capture(false);
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    reports::saveGridList(*form->DBGrid1, 0);
    const QString path = capture.folder() + "/Автомобиль.xlsx";
    QCOMPARE(capture.opened, QStringList{path});
    QCOMPARE(capture.messages, QStringList{"Файл сохранён: " + path + ". Открыть его не удалось."});
    QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(QFile::permissions(capture.folder()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    QCOMPARE(allFiles(capture.folder()), QStringList{"Автомобиль.xlsx"});
}

void tst_ListExport::fileNameOfACaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks and dots before") << " . .Цвета" << "Цвета";
    QTest::newRow("blanks and dots after") << "Цвета. ." << "Цвета";
    QTest::newRow("nothing else") << " .. " << "Список";
}

void tst_ListExport::fileNameOfACaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, name);
    QCOMPARE(reports::listFileName(caption), name);
}

void tst_ListExport::cancelledSaveLeavesNothing()
{
    ReportCapture capture;
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    bool cancelled = false;
    whenUp<QProgressDialog>([&cancelled](QProgressDialog* d) {
        cancelled = true;
        d->cancel();
    });

    reports::saveGridList(*form->DBGrid1, 0);

    QVERIFY(cancelled);
    QCOMPARE(allFiles(capture.root()), QStringList());
    QCOMPARE(capture.opened, QStringList());
}

// Cancelled while the finished sheet is being zipped, the save leaves no file.
void tst_ListExport::cancelWhileZippingLeavesNothing()
{
    // Enough rows that zipping them outlasts a poll of the progress.
    constexpr int count = 200000;
    const std::unique_ptr<db::TableDataset> many = manyColours(count);
    QCOMPARE(many->recordCount(), count);
    const reports::ListColumn columns[] = {{&many->fieldByName("ID_C"), "Код"}, {&many->fieldByName("NameC"), "Цвет"}};
    QTemporaryDir dir;
    const QString path = dir.filePath("Много.xlsx");
    QFile empty(path);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();

    // Every row written, the progress is told so once before the zipping
    // and then while it runs.
    int callsAtTheEnd = 0;
    const bool complete = reports::writeList(path, *many, columns, [&](qint64 done, qint64) {
        return done < count || ++callsAtTheEnd < 2;
    });

    QVERIFY(!complete);
    QVERIFY(callsAtTheEnd >= 2);
    QVERIFY(!QFile::exists(path));
}

// Should a delete reopen the list while the windows paint, the save fails
// rather than read rows that are gone; nothing is left and nothing opened.
void tst_ListExport::listReplacedWhileSavingLeavesNothing()
{
    ReportCapture capture;
    f.main->Grafik1Click();
    auto* form = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
    whenUp<QProgressDialog>([this](QProgressDialog*) {
        f.m->ADOAvtomobil.close();
        f.m->ADOAvtomobil.open();
    });

    QVERIFY_THROWS_EXCEPTION(reports::ReportError, reports::saveGridList(*form->DBGrid1, 0));

    QCOMPARE(allFiles(capture.root()), QStringList());
    QCOMPARE(capture.opened, QStringList());
}

namespace {
// The files this process holds open that are already deleted.
QStringList deletedButOpen()
{
    QStringList held;
    const QString folder = QStringLiteral("/proc/self/fd/");
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(folder + fd).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n).endsWith(" (deleted)"))
            held << QString::fromLocal8Bit(target, n);
    }
    return held;
}
} // namespace

// A save that fails on a full disk gives its space back: no file of it stays
// open, however often it is tried.
void tst_ListExport::fullDiskKeepsNoFileOpen()
{
    QTemporaryDir dir;
    SmallDisk disk(dir.path(), "1m");
    if (!disk.mounted)
        QSKIP("a small disk of its own needs the right to mount a tmpfs (root)");
    constexpr int count = 60000;
    const std::unique_ptr<db::TableDataset> many = manyColours(count);
    const reports::ListColumn columns[] = {{&many->fieldByName("ID_C"), "Код"}, {&many->fieldByName("NameC"), "Цвет"}};
    const QStringList before = deletedButOpen();
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY_THROWS_EXCEPTION(reports::ReportError,
                                 reports::writeList(dir.filePath("Много.xlsx"), *many, columns, {}));
        QCOMPARE(deletedButOpen(), before);
        QCOMPARE(allFiles(dir.path()), QStringList());
    }
}

QTEST_MAIN(tst_ListExport)
#include "tst_listexport.moc"
