// The main window: its menu, the register of open windows, the About window.
#include "application.h"
#include "catalogue.h"
#include "datasetmodel.h"
#include "dblookupcombobox.h"
#include "dberror.h"
#include "dbgrid.h"
#include "programwindows.h"
#include "registry.h"
#include "registrynote.h"
#include "registryplace.h"
#include "session.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform1.h"
#include "tform3.h"
#include "tform6.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Each test gets a database, a module on it and a shown main window from init(). Tests that need
// particular rows drop all three and build them again, because the rows must be there before the
// window's first showing opens the datasets. OpenFlags and Form6 live outside the fixture, so what
// one test leaves in them is seen by the next.
class tst_MainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowAndMenuBar();
    void menuItems_data();
    void menuItems();
    void tableItemOpensOneBrowser_data();
    void tableItemOpensOneBrowser();
    void commandWaitsForDatasetsBeingRead();
    void gridOverDatasetBeingReadShowsAllRows();
    void aboutOpensNewWindowEachTime();
    void closeEndsProgram();
    void statusLineTellsLostLocks();
    void registryNoteOfAServer_data();
    void registryNoteOfAServer();

private:
    // A registry of `cars` cars, and the main window just shown on it, its
    // datasets still being read.
    void showOnCars(int cars);
    // Declared in the order of dependence: members are destroyed in reverse, so the window goes
    // before the module it shows and the module before its database, the same order cleanup()
    // follows.
    std::unique_ptr<TestDb> t;
    TestModule module;
    std::unique_ptr<TForm1> form;
};

void tst_MainWindow::init()
{
    t = std::make_unique<TestDb>(TestDb::Backend::Sqlite);
    // The datasets stay closed here because showing the main window is what opens them;
    // windowAndMenuBar() checks exactly that.
    module.open(*t, Datasets::Closed);
    form = std::make_unique<TForm1>();
    form->show();
}

void tst_MainWindow::cleanup()
{
    // The order matters: the window uses the module's datasets, and the module uses the database.
    form.reset();
    module.reset();
    t.reset();
}

void tst_MainWindow::windowAndMenuBar()
{
    QCOMPARE(form->windowTitle(), QString("Form1"));
    QCOMPARE(form->size(), QSize(1280, 681));
    QVERIFY(qobject_cast<QMdiArea*>(form->centralWidget()));
    // The first showing opened every dataset.
    for (db::TableDataset* d : module->tableDatasets())
        QVERIFY(d->active());
    QVERIFY(module->VSPStrahS.active());
    QStringList top;
    for (QAction* a : form->menuBar()->actions())
        top << a->objectName();
    // The comparison is ordered, so it fixes the sequence on the bar as well as the names: N13
    // stands last, after N14.
    QCOMPARE(top, QStringList({"N1", "N3", "N12", "N14", "N13"}));
    // With no browser open every flag must be down; a flag left up by an earlier test would fail
    // here too.
    QVERIFY(std::all_of(OpenFlags.begin(), OpenFlags.end(), [](bool f) { return !f; }));
}

void tst_MainWindow::menuItems_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("caption");
    // Each row is name, parent, caption. An empty parent marks an item of the menu bar itself;
    // otherwise it names the item whose menu must hold this one, as N15 lies under N14.
    const char* rows[][3] = {
        {"N1", "", "Файл"}, {"N2", "N1", "Закрыть"}, {"N3", "", "Таблицы"},
        {"Grafik1", "N3", "Автомобиль"}, {"N4", "N3", "Автовладелец"}, {"N5", "N3", "Цвет"},
        {"N7", "N3", "Марка"}, {"N8", "N3", "Модель"}, {"N9", "N3", "Страховая компания"},
        {"N10", "N3", "Тип страхового случая"}, {"N11", "N3", "Тип кузова"},
        {"N12", "", "Страховой случай"}, {"N14", "", "Отчеты"}, {"N15", "N14", "Первый"},
        {"N16", "N14", "Второй"}, {"N13", "", "О программе"},
    };
    for (const auto& r : rows)
        QTest::newRow(r[0]) << QString(r[0]) << QString(r[1]) << QString::fromUtf8(r[2]);
}

void tst_MainWindow::menuItems()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, caption);
    QAction* item = mainMenuItem(name);
    QVERIFY(item);
    QCOMPARE(item->text(), caption);
    QVERIFY(item->isEnabled());
    if (parent.isEmpty()) {
        QVERIFY(form->menuBar()->actions().contains(item));
    } else {
        QMenu* menu = mainMenuItem(parent)->menu();
        QVERIFY(menu && menu->actions().contains(item));
    }
}

void tst_MainWindow::tableItemOpensOneBrowser_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("empty");
    for (const CatalogueRow& row : tableCatalogue) {
        // A catalogue row without a data source has no table to browse, and the test below looks
        // up the data source by that field.
        if (!row.dataSource)
            continue;
        QTest::addRow("tag %d with rows", row.tag) << row.tag << false;
        QTest::addRow("tag %d empty", row.tag) << row.tag << true;
    }
}

void tst_MainWindow::tableItemOpensOneBrowser()
{
    QFETCH(int, tag);
    QFETCH(bool, empty);
    // init() has already shown a window on its own database. It is taken down first, window before
    // module, so that the new one opens its datasets on the rows prepared here.
    form.reset();
    module.reset();
    t = std::make_unique<TestDb>(TestDb::Backend::Sqlite);
    module.open(*t, Datasets::Closed);
    if (empty)
        t->exec("DELETE FROM \"Cvet\"; DELETE FROM \"TipK\"; DELETE FROM \"TipSS\"");
    else
        makeRegistry(*module, *t);
    form = std::make_unique<TForm1>();
    form->show();

    const CatalogueRow* row = catalogueRow(tag);
    // Checks the preparation itself: for every tag tested, the table is at Eof exactly when the
    // row asks for an empty one. Without this the button checks further down could pass for the
    // wrong reason.
    QCOMPARE(module->dataSource(row->dataSource)->dataSet()->eof(), empty);
    QAction* item = mainMenuItem(row->menuItem);
    item->trigger();
    auto* area = qobject_cast<QMdiArea*>(form->centralWidget());
    QCOMPARE(area->subWindowList().size(), 1);
    auto* browser = qobject_cast<TForm3*>(area->subWindowList().first()->widget());
    QVERIFY(browser);
    QCOMPARE(browser->Tag, tag);
    QCOMPARE(browser->windowTitle(), QString::fromUtf8(row->caption));
    QCOMPARE(browser->DBGrid1->dataSource(), module->dataSource(row->dataSource));
    // Tags count from 1 and the flags from 0, so tag 1 is held in OpenFlags[0].
    QVERIFY(OpenFlags[std::size_t(tag - 1)]);
    QVERIFY(!item->isEnabled());
    // Only cars and colours set Change and Delete from the table's Eof.
    const bool enabled = !(row->buttonsFollowEof && empty);
    // With rows in the table both buttons are expected enabled. Without rows they are expected
    // disabled only where buttonsFollowEof is set; any other empty table still has them enabled.
    QCOMPARE(browser->ToolButton3->isEnabled(), enabled);
    QCOMPARE(browser->ToolButton5->isEnabled(), enabled);

    // Should the handler run while its item is disabled, the flag stops it.
    item->setEnabled(true);
    item->trigger();
    QCOMPARE(area->subWindowList().size(), 1);
    // Index 3 belongs to tag 4. It must stay down whichever browser is open, which also means that
    // no row tested here may have tag 4.
    QVERIFY(!OpenFlags[3]);

    // Closed, the browser gives its item back.
    item->setEnabled(false);
    // The item was disabled again just before this, undoing the forced enabling above, so finding
    // it enabled afterwards can only come from the closing.
    browser->ToolButton7->click();
    // No event loop runs between the click and the checks, so deletions put off with deleteLater()
    // are carried out here; otherwise the closed subwindow could still be in the list.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(area->subWindowList().isEmpty());
    QVERIFY(!OpenFlags[std::size_t(tag - 1)]);
    QVERIFY(item->isEnabled());
}

// Needs `cars` of at least 2: the recursive query yields its first row before testing the limit,
// so 1 would still add a car to the one makeRegistry() leaves.
void tst_MainWindow::showOnCars(int cars)
{
    form.reset();
    module.reset();
    t = std::make_unique<TestDb>(TestDb::Backend::Sqlite);
    module.open(*t, Datasets::Closed);
    makeRegistry(*module, *t);
    // The counter runs from 1 to cars - 1. For 30000 that adds 29999 cars, numbered Н1 to Н29999,
    // which with makeRegistry()'s car makes 30000. Each gets a random key and shares one model,
    // colour and owner, taken with min(), so makeRegistry() must have run first.
    t->exec(QStringLiteral(
                "INSERT INTO \"Avtomobil\"(\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", \"ID_AV\") "
                "SELECT lower(hex(randomblob(16))), '2010', '2013-05-15', 'Н' || i, "
                "(SELECT min(\"ID_M\") FROM \"Marka\"), (SELECT min(\"ID_C\") FROM \"Cvet\"), "
                "(SELECT min(\"ID_AV\") FROM \"Avtovladelec\") "
                "FROM (WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) SELECT i FROM s)")
                .arg(cars - 1));
    form = std::make_unique<TForm1>();
    form->show();
}

// A menu command given while the datasets are read waits until every one is
// open, and its window shows every row.
void tst_MainWindow::commandWaitsForDatasetsBeingRead()
{
    showOnCars(30000);
    // A precondition, not a result: if the reading were already over, the trigger below would have
    // nothing to wait for. The large number of cars is there to keep it going this long.
    QVERIFY(form->readingDatasets());
    mainMenuItem("Grafik1")->trigger();
    // trigger() runs the handler directly, so the waiting has to be finished by the time it
    // returns; no event loop is run here to help it.
    QVERIFY(!form->readingDatasets());
    for (db::TableDataset* d : module->tableDatasets())
        QVERIFY2(!d->beingRead() && d->active(), qPrintable(d->objectName()));
    QVERIFY(!module->VSPStrahS.beingRead() && module->VSPStrahS.active());
    auto* area = qobject_cast<QMdiArea*>(form->centralWidget());
    QCOMPARE(area->subWindowList().size(), 1);
    auto* browser = qobject_cast<TForm3*>(area->subWindowList().first()->widget());
    QCOMPARE(browser->DBGrid1->model()->rowCount(), 30000);
    QVERIFY(browser->ToolButton5->isEnabled());
    // The reading leaves the status line once the datasets are open; the
    // registry's part stays.
    for (const char* reading : {"ReadingLabel", "ReadingBar"}) {
        // Either outcome will do: the part may have been deleted, or may still exist but be
        // hidden.
        const auto* part = form->findChild<QWidget*>(reading);
        QVERIFY2(!part || !part->isVisible(), reading);
    }
    QVERIFY(form->findChild<QLabel*>("RegistryNote")->isVisible());
}

// A grid or lookup bound to a dataset still being read shows all its rows,
// never part of them.
void tst_MainWindow::gridOverDatasetBeingReadShowsAllRows()
{
    showOnCars(30000);
    // Must hold before the grid is bound, or the test would only show a grid over a dataset
    // already open.
    QVERIFY(module->ADOAvtomobil.beingRead());
    DatasetModel grid;
    grid.setDataSource(&module->DSAvtomobil);
    // Asked straight after binding, with no events processed between, so the model itself has to
    // see the reading through. Row 29999 below is the last, as rows count from 0.
    QCOMPARE(grid.rowCount(), 30000);
    QCOMPARE(grid.data(grid.index(29999, 0), Qt::DisplayRole).toString(), QString("2010"));
    // Completing the cars need not complete the other datasets, so both states are accepted; being
    // neither read nor open would mean its reading was lost.
    QVERIFY(module->ADOStrahovka.beingRead() || module->ADOStrahovka.active());
    TDBLookupComboBox owners;
    owners.setListSource(&module->DSAvtovladelec);
    owners.setKeyField("ID_AV");
    owners.setListField("FIO");
    QCOMPARE(owners.count(), 1);
    // Counting the rows and fetching the last one through the grid must not move the dataset's own
    // position.
    QCOMPARE(module->ADOAvtomobil.recNo(), 0);
    QCOMPARE(module->ADOAvtomobil.recordCount(), 30000);
}

void tst_MainWindow::aboutOpensNewWindowEachTime()
{
    QList<TForm6*> seen;
    for (int i = 0; i < 2; ++i) {
        // N13Click() does not return while the modal window is up, so the click that closes it is
        // queued beforehand and runs in that window's own event loop.
        QTimer::singleShot(0, [&seen] {
            auto* about = qobject_cast<TForm6*>(QApplication::activeModalWidget());
            if (!about)
                return;
            seen << about;
            about->findChild<QPushButton*>("Button1")->click();
        });
        form->N13Click();
    }
    QCOMPARE(seen.size(), 2);
    // Different addresses prove two windows only because the first is still alive when the second
    // is made; the loop below reads both after closing.
    QVERIFY(seen[0] != seen[1]);
    for (TForm6* about : seen) {
        QCOMPARE(about->windowTitle(), QString("О программе"));
        QVERIFY(!about->isVisible());
    }
    // Form6 points to the window opened last.
    QCOMPARE(Form6, seen[1]);
}

void tst_MainWindow::closeEndsProgram()
{
    QVERIFY(form->isVisible());
    mainMenuItem("N2")->trigger();
    QVERIFY(!form->isVisible());
}

namespace {
// What the main window's status line says beside the reading.
QString statusNoteOf(const QMainWindow& form)
{
    // A missing label, a hidden one and one without text all give an empty string. isVisibleTo()
    // asks about the label relative to the form, so the answer does not depend on the form itself
    // being shown.
    const auto* note = form.findChild<QLabel*>("StatusNote");
    return note && note->isVisibleTo(&form) ? note->text() : QString();
}
} // namespace

// The registry's locks dropped behind SQLite's back while the lists follow
// changes: the status line says so before the clerk saves, and no more once
// the refused save has opened the registry again.
void tst_MainWindow::statusLineTellsLostLocks()
{
    QVERIFY(form->waitForDatasets());
    module->followChanges();
    const QString path = t->settings().sqlitePath;
    QVERIFY(statusNoteOf(*form).isEmpty());
    // On POSIX systems, closing any descriptor of a file drops all the locks the process holds on
    // it. Each QFile closes at the end of its turn, so reading nothing is enough to lose SQLite's
    // locks on the database and on its shared memory file.
    for (const char* suffix : {"", "-shm"}) {
        QFile file(path + QLatin1String(suffix));
        QVERIFY(file.open(QIODevice::ReadOnly));
    }
    QTRY_VERIFY_WITH_TIMEOUT(statusNoteOf(*form).startsWith("Блокировки файла реестра потеряны"), 10000);
    QVERIFY(form->statusBar()->isVisible());
    // The save has to fail rather than write without locks. This refusal is also what opens the
    // registry again, so the note can clear only after it.
    QVERIFY_THROWS_EXCEPTION(db::DbError, callProc(*module, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Новый"}}));
    QTRY_VERIFY_WITH_TIMEOUT(statusNoteOf(*form).isEmpty(), 10000);
    // The note goes; the registry's own part of the line stays.
    QVERIFY(form->statusBar()->isVisible());
    QCOMPARE(form->findChild<QLabel*>("RegistryNote")->text(), QStringLiteral("Реестр: ") + path);
    // A second save must now go through; an exception here would fail the test.
    callProc(*module, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "После"}});
}

void tst_MainWindow::registryNoteOfAServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    // The role travels as an int, so the enum needs no registration as a meta type; the test casts
    // it back.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("said");
    QTest::newRow("the usual port") << "db.office" << "5432" << int(db::LoginRole::Clerk)
                                    << "Реестр: Avto на db.office, вход ivanova (сотрудник)";
    QTest::newRow("another port") << "10.0.0.5" << "5433" << int(db::LoginRole::Supervisor)
                                  << "Реестр: Avto на 10.0.0.5:5433, вход ivanova (старший)";
    // A host given as a socket directory is shown as localhost, and port 5432 is left out as in
    // the first row; only 5433 above is spelled out.
    QTest::newRow("the local socket") << "/var/run/postgresql" << "5432" << int(db::LoginRole::Reader)
                                      << "Реестр: Avto на localhost, вход ivanova (чтение)";
    QTest::newRow("in no role") << "db.office" << "5432" << int(db::LoginRole::None)
                                << "Реестр: Avto на db.office, вход ivanova (без роли)";
}

// What the status line says of a server, whatever host and port it is on.
void tst_MainWindow::registryNoteOfAServer()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, role);
    QFETCH(QString, said);
    // The place is filled in by hand, so the wording is tested without connecting to any server.
    db::RegistryPlace place;
    place.where.host = host;
    place.where.port = port;
    place.where.database = QStringLiteral("Avto");
    place.where.login = QStringLiteral("ivanova");
    place.role = db::LoginRole(role);
    QCOMPARE(registryNote(place), said);
}

// Written out instead of QTEST_MAIN because the tests run under the program's own Application
// class. It is created before the test object and so outlives the widgets that object holds.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_MainWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
