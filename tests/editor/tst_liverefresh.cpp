// Two clerks on one registry: the lists one has open follow what another
// program commits, by themselves, and keep the clerk's place.
#include "changewatch.h"
#include "dataset.h"
#include "dbgrid.h"
#include "editorfixture.h"
#include "filterrow.h"
#include "gridcount.h"
#include "liverefresh.h"
#include "messages.h"
#include "modalwindow.h"
#include "othersession.h"
#include "programwindows.h"
#include "refreshhold.h"
#include "registry.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "tform1.h"
#include "tform8.h"
#include "tform9.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <thread>
#include <QTest>
#include <unistd.h>

namespace {

// Runs SQL in a program of its own: the backend's command-line client.
void runElsewhere(TestDb& t, const QString& sql)
{
    // A failed check in here leaves only this function, with the test marked as failed; the caller
    // still runs on.
    QProcess p;
    if (t.backend() == TestDb::Backend::Sqlite) {
        // -bail stops at the first failing statement, and the empty -init file keeps a user's own
        // settings out. The timeout lets the client wait up to 10 seconds for a lock, since the
        // program under test has the same file open.
        p.start("sqlite3", {"-bail", "-batch", "-init", "/dev/null", "-cmd", ".timeout 10000",
                            t.settings().sqlitePath, sql});
    } else {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The statements hold Cyrillic text; this tells the server how the bytes are encoded,
        // whatever the locale of the machine.
        env.insert("PGCLIENTENCODING", "UTF8");
        p.setProcessEnvironment(env);
        p.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", QString::fromUtf8(t.settings().conninfo),
                         "-c", sql});
    }
    QVERIFY2(p.waitForFinished(30000), "the other program did not finish");
    // Valid only after the wait above, as the exit code is not known before the process has ended.
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, p.readAllStandardError().constData());
}

QString cell(const db::RowSet& rows, int row, int column)
{
    // Asked first, so that a null is told apart from an empty text and from 0.
    if (rows.isNull(row, column))
        return "NULL";
    return rows.kind(column) == db::CellKind::Integer ? QString::number(rows.integer(row, column))
                                                      : rows.string(row, column);
}

std::vector<db::ColumnSpec> columnsOf(const db::Dataset& d)
{
    // Built from the dataset's own fields in their order, so a fresh read has the same columns and
    // can be compared with the snapshot text for text.
    std::vector<db::ColumnSpec> specs;
    for (const auto& f : d.fields())
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

// The dataset's rows as text, row by row.
QStringList textOf(const db::RowSet& rows)
{
    QStringList out;
    for (int r = 0; r < rows.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < rows.columnCount(); ++c)
            cells << cell(rows, r, c);
        // The order of the rows is kept, so two results are equal only if they are also sorted
        // alike.
        out << cells.join('|');
    }
    return out;
}

// What a fresh whole read of the dataset's view gives now.
QStringList freshRead(TDataModule2& m, db::TableDataset& d)
{
    const auto columns = columnsOf(d);
    return textOf(db::RowSet(db::ViewReader(m.ADOAvto.driver()).readView(d.tableName().toLatin1(), columns)));
}

QString currentKey(db::Dataset& d)
{
    // Relies on the key being the dataset's first field. A negative recNo() means there is no
    // current row, and the result is then null.
    return d.recNo() < 0 ? QString() : d.fields().front()->asString();
}

// Registry cars with plates А10…А29 and one make "Лада" over all of them.
void addCars(TDataModule2& m, TestDb& t, Registry& r)
{
    // Twenty cars that share year, make, colour and owner and differ by plate. Tests below count
    // on the year 2010.
    for (int i = 10; i < 30; ++i)
        callProc(m, "SPInsEdit_Avtomobil", {{"@ID_AM", ""}, {"@God", "2010"}, {"@DataAM", "01.02.2011"},
                                            {"@Gosnomer", QString("А%1").arg(i)}, {"@FK_M", r.keys["make"]},
                                            {"@FK_C", r.keys["colour"]}, {"@FK_AV", r.keys["owner"]}});
    (void)t;
}

// Counts the refreshes a dataset takes (not its reopens).
struct RefreshCount {
    int n = 0;
    QMetaObject::Connection c;
    explicit RefreshCount(db::Dataset& d)
    {
        // rowsChanged is emitted for reopens too; refreshing() tells the two apart. The handler
        // holds `this`, so the counter must stay where it was made.
        c = QObject::connect(&d, &db::Dataset::rowsChanged, [this, &d] {
            if (d.refreshing())
                ++n;
        });
    }
    // The dataset outlives the counter, so without this a later refresh would write to a counter
    // that is gone.
    ~RefreshCount() { QObject::disconnect(c); }
};

int pgCtl(const QStringList& args)
{
    QStringList command = {qEnvironmentVariable("AVTO_TEST_PG_BIN") + "/pg_ctl"};
    command << args;
    QString program = command.takeFirst();
    // pg_ctl refuses to run as root, so the command is handed to runuser: "pg_ctl -D dir" becomes
    // "runuser -u postgres -- pg_ctl -D dir".
    if (::geteuid() == 0) {
        command.prepend(program);
        command = QStringList{"-u", "postgres", "--"} + command;
        program = "runuser";
    }
    QProcess p;
    // The server that pg_ctl starts inherits its output. Sent to the null device, it doesn't keep
    // a pipe of this process open.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, command);
    // A timeout gives -1, so for the caller it differs from the 0 of success.
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

// The longest wait for a change to arrive, in milliseconds; the QTRY checks go on as soon as their
// condition holds.
constexpr int followMs = 5000;

// Another login sends notices on the watch's channel, one transaction each,
// as fast as the server takes them, until it goes.
class NoticeFlood {
public:
    NoticeFlood(const QByteArray& conninfo, const QByteArray& payload)
    {
        thread = std::thread([this, conninfo, payload] {
            OtherSession peer(conninfo);
            connected = peer.connected();
            const QByteArray sql = "NOTIFY avto_revision, '" + payload + "'";
            while (!stopping && connected)
                if (!peer.run(sql))
                    ++sent;
        });
    }
    ~NoticeFlood()
    {
        stopping = true;
        thread.join();
    }
    std::atomic<bool> connected{true};
    std::atomic<int> sent{0};

private:
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// A window of the test's own whose grid shows the colours, made active as a
// clerk's window is; false when it did not become active.
bool showsColours(QWidget& window, TDataModule2& m)
{
    (new TDBGrid(&window))->setDataSource(&m.DSCvet);
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// The main window's status line: its note, empty while it says none.
QString statusNote(TForm1& form)
{
    auto* note = form.findChild<QLabel*>("StatusNote");
    return note && form.statusBar()->isVisibleTo(&form) && note->isVisibleTo(&form) ? note->text() : QString();
}

} // namespace

class tst_LiveRefresh : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void othersChangeIsFollowed_data();
    void othersChangeIsFollowed();
    void gridKeepsItsPlace();
    void filteredGridFollowsOthersChanges();
    void changeWaitsForTheModalEditor();
    void changeWaitsForTheMessageBox();
    void ownSaveIsReloadedOnce();
    void editorSaysRecordChangedMeanwhile_data();
    void editorSaysRecordChangedMeanwhile();
    void caseEditorSaysCaseChangedMeanwhile_data();
    void caseEditorSaysCaseChangedMeanwhile();
    void serverRestartedBetweenChanges();
    void notFollowedWithoutTheWatch();
    void forgedNoticesOnlyWake_data();
    void forgedNoticesOnlyWake();
    void oneReaderForManyChanges();
    void statusLineSaysListsAreNotFollowed();
    void lockedTableHoldsUpOnlyItsLists();
    void revisionGoneBackIsReadAfresh();
    void roundEndingUnderModalWindowWaits();
    void roundDoesNotOverwriteWindowsOwnReload();
    void messageBoxHoldsBothListsOfPolicyWindow();

private:
    // Declared before the module that connects to it, so it is also destroyed after it.
    std::unique_ptr<TestDb> db;
    std::unique_ptr<TDataModule2> m;
    Registry reg;
    QStringList shown;
};

void tst_LiveRefresh::init()
{
    // These globals outlive a test, and ownSaveIsReloadedOnce() sets one of them, so each test
    // starts from a known state.
    OpenFlags.fill(false);
    EditTag = 0;
    shown.clear();
    setMessageSink([this](const QString& text) { shown << text; });
    db = std::make_unique<TestDb>(TestDb::currentBackend());
    m = openModule(db->settings());
    reg = makeRegistry(*m, *db);
    addExtras(*m, *db, reg);
    addCars(*m, *db, reg);
    // The rows above were added after the module had opened its lists.
    reopenAll(*m);
    // The parameter is set while the dataset is closed, and opening it then lists the cases of the
    // registry's policy.
    m->VSPStrahS.setActive(false);
    m->VSPStrahS.paramByName("@FK_S").setValue(reg.keys["policy"].toString());
    m->VSPStrahS.setActive(true);
}

void tst_LiveRefresh::cleanup()
{
    // The sink holds `this`, so it goes first. The module goes before the database it is connected
    // to, and the global is cleared because it would point to a destroyed module.
    setMessageSink({});
    m.reset();
    DataModule2 = nullptr;
    db.reset();
}

void tst_LiveRefresh::othersChangeIsFollowed_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("field");       // the current row is the one whose field holds…
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("change");      // what the other program commits
    QTest::addColumn<QString>("thenValue");   // …and after it the one with this value

    // The new name sorts before "Синий", so the current row moves down by one: its number changes,
    // its key must not.
    QTest::newRow("insert sorting above the current row")
        << "ADOCvet" << "NameC" << "Синий" << "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Абрикосовый')"
        << "Синий";
    QTest::newRow("change of the current row")
        << "ADOCvet" << "NameC" << "Синий"
        << "UPDATE \"Cvet\" SET \"NameC\" = 'Яркий синий' WHERE \"NameC\" = 'Синий'" << "Яркий синий";
    // With its row gone, the place passes to the row that followed it, here "Синий".
    QTest::newRow("delete of the current row")
        << "ADOCvet" << "NameC" << "Серебристый" << "DELETE FROM \"Cvet\" WHERE \"NameC\" = 'Серебристый'"
        << "Синий";
    // Nothing follows the last row, so the one before it becomes current.
    QTest::newRow("delete of the last row while it is current")
        << "ADOCvet" << "NameC" << "Черный" << "DELETE FROM \"Cvet\" WHERE \"NameC\" = 'Черный'" << "Синий";
    // The cars' own table is untouched; the list has to follow because its rows show the make's
    // name.
    QTest::newRow("a make renamed: its cars change")
        << "ADOAvtomobil" << "Gosnomer" << "А17"
        << "UPDATE \"Marka\" SET \"NameM\" = 'Лада Новая' WHERE \"ID_M\" = {make}" << "А17";
    QTest::newRow("a car deleted above the current one")
        << "ADOAvtomobil" << "Gosnomer" << "А17" << "DELETE FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'А12'"
        << "А17";
    // The type and the policy are copied from the registry's case, so that the new case belongs to
    // the policy that is listed.
    QTest::newRow("a case added to the listed policy")
        << "VSPStrahS" << "ID_SS" << "{case}"
        << "INSERT INTO \"StrahovoyS\" (\"ID_SS\", \"DataSS\", \"ID_TSS\", \"ID_S\") "
           "SELECT '0new', '2015-01-01', \"ID_TSS\", \"ID_S\" FROM \"StrahovoyS\" WHERE \"ID_SS\" = '{case}'"
        << "{case}";
}

void tst_LiveRefresh::othersChangeIsFollowed()
{
    QFETCH(QString, dataset);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, change);
    QFETCH(QString, thenValue);
    db::Dataset& d = *m->dataset(dataset);
    QVERIFY(moveTo(d, field, expand(value, reg)));
    const QString keyBefore = currentKey(d);
    const QStringList before = textOf(d.snapshot());
    // The watch starts only after the state before the change has been noted, so no refresh can
    // slip in between.
    m->followChanges();

    runElsewhere(*db, expand(change, reg));
    QTRY_VERIFY_WITH_TIMEOUT(textOf(d.snapshot()) != before, followMs);
    // Only a TableDataset has a view name to read afresh. For the policy's cases, the change of
    // the snapshot and the current row are what is checked.
    if (auto* table = qobject_cast<db::TableDataset*>(&d))
        QCOMPARE(textOf(d.snapshot()), freshRead(*m, *table));
    QCOMPARE(d.fieldByName(field).asString(), expand(thenValue, reg));
    // Where the same value is current before and after, it must be the same record too. After a
    // delete the neighbour has a key of its own, and there only the value is checked.
    if (expand(thenValue, reg) == expand(value, reg) || field == "Gosnomer")
        QCOMPARE(currentKey(d), keyBefore);
}

// A grid over the cars keeps its scroll position, its current row by key
// and its column when a car above the viewport goes.
void tst_LiveRefresh::gridKeepsItsPlace()
{
    QString many;
    // A hundred more cars, Б30 to Б129, make the list far longer than the grid. The first arg()
    // fills %1, the second call the other three in order.
    for (int i = 30; i < 130; ++i)
        many += QString("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"ID_C\", "
                        "\"ID_AV\") VALUES ('car%1', '2010', '2011-02-01', 'Б%1', %2, %3, '%4');")
                    .arg(i)
                    .arg(reg.keys["make"].toString(), reg.keys["colour"].toString(), reg.keys["owner"].toString());
    runElsewhere(*db, many);
    // Brings the new cars in before the watch is started, so they don't count as a refresh.
    reopenAll(*m);
    TDBGrid grid;
    grid.resize(400, 200);
    grid.setDataSource(&m->DSAvtomobil);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(moveTo(m->ADOAvtomobil, "Gosnomer", "Б90"));
    grid.goToRow(m->ADOAvtomobil.recNo(), m->ADOAvtomobil.findField("FIO"));
    const int scroll = grid.verticalScrollBar()->value();
    // The premise of the test: a grid still at its top would keep its position in any case.
    QVERIFY(scroll > 0);
    const int column = grid.currentIndex().column();
    const QString key = currentKey(m->ADOAvtomobil);
    m->followChanges();

    RefreshCount refreshes(m->ADOAvtomobil);
    runElsewhere(*db, "DELETE FROM \"Avtomobil\" WHERE \"Gosnomer\" IN ('Б120', 'А11')");
    // Waits for the refresh itself, so that the checks below don't run on the list as it was
    // before.
    QTRY_VERIFY_WITH_TIMEOUT(refreshes.n > 0, followMs);
    QCOMPARE(textOf(m->ADOAvtomobil.snapshot()), freshRead(*m, m->ADOAvtomobil));
    QCOMPARE(currentKey(m->ADOAvtomobil), key);
    // Row numbers may have shifted with the deletes, so the grid is held to the dataset's present
    // number and not to the one from before.
    QCOMPARE(grid.currentIndex().row(), m->ADOAvtomobil.recNo());
    QCOMPARE(grid.currentIndex().column(), column);
    QCOMPARE(grid.verticalScrollBar()->value(), scroll);
}

// A grid whose filter row asks for the plates holding "2": another program's
// new car that matches comes into it, a car changed so that it no longer
// matches goes, and the count under it follows.
void tst_LiveRefresh::filteredGridFollowsOthersChanges()
{
    QWidget window;
    auto* grid = new TDBGrid(&window);
    auto* count = new GridCount(grid, &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(grid);
    layout->addWidget(count);
    grid->setDataSource(&m->DSAvtomobil);
    window.resize(500, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto plates = [grid] {
        QStringList out;
        int column = -1;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->headerData(c, Qt::Horizontal).toString() == "Госномер")
                column = c;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, column).data().toString();
        return out;
    };
    grid->openFilterRow();
    QLineEdit* plate = nullptr;
    for (QLineEdit* box : grid->filterRow()->inputs())
        if (box->accessibleName() == "Отбор: Госномер")
            plate = box;
    QVERIFY(plate);
    plate->setText("2");
    QTest::keyClick(plate, Qt::Key_Return);
    // The same filter, by hand, over the dataset's rows.
    auto byHand = [this] {
        QStringList out;
        for (int r = 0; r < m->ADOAvtomobil.recordCount(); ++r)
            if (m->ADOAvtomobil.fieldByName("Gosnomer").stringAt(r).contains("2"))
                out << m->ADOAvtomobil.fieldByName("Gosnomer").stringAt(r);
        return out;
    };
    QCOMPARE(plates(), byHand());
    QVERIFY(plates().contains("А22"));
    const int total = m->ADOAvtomobil.recordCount();
    QCOMPARE(count->text(), QStringLiteral("Показано %1 из %2").arg(plates().size()).arg(total));
    m->followChanges();

    runElsewhere(*db, QString("INSERT INTO \"Avtomobil\" (\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", "
                              "\"ID_C\", \"ID_AV\") VALUES ('car2', '2010', '2011-02-01', 'А92', %1, %2, '%3');"
                              "UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'А91' WHERE \"Gosnomer\" = 'А22';"
                              "UPDATE \"Avtomobil\" SET \"Gosnomer\" = 'А19' WHERE \"Gosnomer\" = 'А11'")
                          .arg(reg.keys["make"].toString(), reg.keys["colour"].toString(), reg.keys["owner"].toString()));
    QTRY_VERIFY_WITH_TIMEOUT(plates().contains("А92"), followMs);
    QCOMPARE(plates(), byHand());
    QVERIFY(!plates().contains("А22"));
    QVERIFY(!plates().contains("А91"));
    QVERIFY(!plates().contains("А19"));
    QCOMPARE(count->text(), QStringLiteral("Показано %1 из %2").arg(plates().size()).arg(total + 1));
    QCOMPARE(plate->text(), QStringLiteral("2"));
    QCOMPARE(m->ADOAvtomobil.recordCount(), total + 1);
}

// While the car editor is open on a car, the cars wait; the colours its
// lookup shows go on. Once it closes the cars follow too, the car still current.
void tst_LiveRefresh::changeWaitsForTheModalEditor()
{
    QVERIFY(moveTo(m->ADOAvtomobil, "Gosnomer", "А15"));
    const QString car = currentKey(m->ADOAvtomobil);
    m->followChanges();
    RefreshCount cars(m->ADOAvtomobil);
    // A failed check inside the callback leaves only the callback. The flag is set at its very
    // end, so it shows that every check there was passed.
    bool inspected = false;
    QVERIFY(withModal([] { TAddTable::open(1, changeMode, nullptr); }, [&](QWidget*) {
        // Both updates go out together: once the colours have followed, the watch has seen the
        // change, and the cars' count of 0 means held back and not merely late.
        runElsewhere(*db, QString("UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15';"
                                  "UPDATE \"Cvet\" SET \"NameC\" = 'Другой' WHERE \"ID_C\" = %1")
                              .arg(reg.keys["colour"].toString()));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
        QCOMPARE(cars.n, 0);
        QCOMPARE(m->ADOAvtomobil.fieldByName("God").asString(), QString("2010"));
        QCOMPARE(currentKey(m->ADOAvtomobil), car);
        inspected = true;
    }));
    QVERIFY(inspected);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOAvtomobil.snapshot()), freshRead(*m, m->ADOAvtomobil), followMs);
    // The waiting change is delivered once, not again for each reason to refresh that came up
    // meanwhile.
    QCOMPARE(cars.n, 1);
    QCOMPARE(currentKey(m->ADOAvtomobil), car);
    QCOMPARE(m->ADOAvtomobil.fieldByName("God").asString(), QString("1999"));
}

// While a message box speaks for a window, that window's list waits; a list
// no window of it shows goes on.
void tst_LiveRefresh::changeWaitsForTheMessageBox()
{
    QWidget window;
    QVERIFY(showsColours(window, *m));
    const QStringList colours = textOf(m->ADOCvet.snapshot());
    m->followChanges();
    setMessageSink({});
    QVERIFY(withModal([] { ShowMessage("Данные удалены"); }, [&](QWidget*) {
        runElsewhere(*db, "UPDATE \"Cvet\" SET \"NameC\" = 'Другой' WHERE \"NameC\" = 'Синий';"
                          "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15'");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOAvtomobil.snapshot()), freshRead(*m, m->ADOAvtomobil), followMs);
        QCOMPARE(textOf(m->ADOCvet.snapshot()), colours);
    }));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
}

// The clerk's own save is reloaded by the editor's close, and not again
// when the watch reports it.
void tst_LiveRefresh::ownSaveIsReloadedOnce()
{
    OpenFlags[2] = true;
    LiveRefresh* live = m->followChanges();
    // The watch's first look at the registry.
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() >= 0, followMs);
    const qint64 revision = live->seenRevision();
    QVERIFY(moveTo(m->ADOCvet, "ID_C", reg.keys["colour"]));
    RefreshCount colours(m->ADOCvet);
    int reopened = 0;
    connect(&m->ADOCvet, &db::Dataset::rowsChanged, this, [&] {
        // Signals from a refresh are left to the other counter, and those that come while the
        // dataset is closed are not a reopening.
        if (!m->ADOCvet.refreshing() && m->ADOCvet.active())
            ++reopened;
    });
    QVERIFY(withModal([] { TAddTable::open(3, changeMode, nullptr); }, [&](QWidget* w) {
        auto* editor = qobject_cast<TAddTable*>(w);
        QVERIFY(editor);
        fill(*editor, {"Edit1=Свой"}, reg);
        editor->Button1Click();
    }));
    QCOMPARE(shown, QStringList{"Данные изменены"});
    QCOMPARE(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet));
    // The save's revision, as the watch is told it.
    const QString saved = db->scalar("SELECT rev FROM \"Cvet\" WHERE \"ID_C\" = " + reg.keys["colour"].toString());
    // Makes sure that the wait below is for this save and isn't already met by the revision seen
    // earlier.
    QVERIFY(saved.toLongLong() != revision);
    QTRY_COMPARE_WITH_TIMEOUT(QString::number(live->seenRevision()), saved, followMs);
    // The revision may be known while a read is still under way; only when that is over does a
    // count of 0 mean that no second reload came.
    QTRY_VERIFY(!live->reading());
    QCOMPARE(colours.n, 0);
    QCOMPARE(reopened, 1);
}

void tst_LiveRefresh::editorSaysRecordChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("notice");
    QTest::newRow("changed") << "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15'"
                             << "Запись изменена другим пользователем";
    QTest::newRow("deleted") << "DELETE FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'А15'"
                             << "Запись удалена другим пользователем";
}

// The car editor in change mode says at once under its fields that another
// clerk changed or deleted its car; its save then fails and writes nothing.
void tst_LiveRefresh::editorSaysRecordChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(QString, notice);
    QVERIFY(moveTo(m->ADOAvtomobil, "Gosnomer", "А15"));
    m->followChanges();
    QVERIFY(withModal([] { TAddTable::open(1, changeMode, nullptr); }, [&](QWidget* w) {
        auto* editor = qobject_cast<TAddTable*>(w);
        QVERIFY(editor);
        // Hidden at first, so its appearance below is due to the other program's change.
        QVERIFY(!editor->StaleLabel->isVisible());
        runElsewhere(*db, change);
        QTRY_VERIFY_WITH_TIMEOUT(editor->StaleLabel->isVisible(), followMs);
        QCOMPARE(editor->StaleLabel->text(), notice);
        // Counted after the other program's change, which lowers the number by one whether it
        // alters the year or deletes the car. The save must leave it there.
        const QString after = db->scalar("SELECT count(*) FROM \"Avtomobil\" WHERE \"God\" = '2010'");
        fill(*editor, {"Edit3=Я999"}, reg);
        editor->Button1Click();
        QCOMPARE(shown, QStringList{"Невозможно выполнить. Повторите."});
        QCOMPARE(db->scalar("SELECT count(*) FROM \"Avtomobil\" WHERE \"God\" = '2010'"), after);
        // The new plate appears nowhere: the refused save neither changed the row nor added one.
        QCOMPARE(db->scalar("SELECT count(*) FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'Я999'"), QString("0"));
    }));
}

void tst_LiveRefresh::caseEditorSaysCaseChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("notice");
    QTest::newRow("changed") << "UPDATE \"StrahovoyS\" SET \"DataSS\" = '2001-01-01' WHERE \"ID_SS\" = '{case}'"
                             << "Запись изменена другим пользователем";
    QTest::newRow("deleted") << "DELETE FROM \"StrahovoyS\" WHERE \"ID_SS\" = '{case}'"
                             << "Запись удалена другим пользователем";
}

// The same for the case editor and the case it changes.
void tst_LiveRefresh::caseEditorSaysCaseChangedMeanwhile()
{
    QFETCH(QString, change);
    QFETCH(QString, notice);
    // The editor takes its case from the current row, in the list that init() opened for the
    // registry's policy.
    QVERIFY(moveTo(m->VSPStrahS, "ID_SS", reg.keys["case"]));
    m->followChanges();
    TForm9 editor;
    editor.setMode(changeMode);
    editor.show();
    QVERIFY(!editor.StaleLabel->isVisible());
    runElsewhere(*db, expand(change, reg));
    QTRY_VERIFY_WITH_TIMEOUT(editor.StaleLabel->isVisible(), followMs);
    QCOMPARE(editor.StaleLabel->text(), notice);
    editor.Button1Click();
    QCOMPARE(shown, QStringList{"Невозможно выполнить. Повторите."});
}

// Notices sent while the connection was down are lost; after the restart
// the revision is read once, and later notices arrive again.
void tst_LiveRefresh::serverRestartedBetweenChanges()
{
    // Skipped where there is no server, or where the environment doesn't name the one to restart.
    if (db->backend() != TestDb::Backend::Postgres)
        QSKIP("a file has no server to restart");
    const QString data = qEnvironmentVariable("AVTO_TEST_PG_DATA");
    if (data.isEmpty() || qEnvironmentVariable("AVTO_TEST_PG_BIN").isEmpty())
        QSKIP("AVTO_TEST_PG_DATA and AVTO_TEST_PG_BIN name no server to restart");
    m->followChanges();
    // Shows that notices arrive before the restart, so that a failure further down can be put down
    // to the restart.
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('До перезапуска')");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
    // "fast" cuts off the connected clients instead of waiting for them to leave, and -w returns
    // only when the server is up again, so the next statement can connect.
    QCOMPARE(pgCtl({"-D", data, "-l", data + "/../server.log", "-m", "fast", "-w", "restart"}), 0);
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('После перезапуска')");
    // Three times the usual limit, 15 seconds, leaves time to reconnect. The fresh read uses the
    // module's own connection, which the restart cut as well.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), 3 * followMs);
    // The change before this one may have been found by the single read after reconnecting; this
    // one has to come by a notice.
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Потом')");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
}

// Without the watch (refresh=off) the lists stay as read, as before.
void tst_LiveRefresh::notFollowedWithoutTheWatch()
{
    const QStringList before = textOf(m->ADOCvet.snapshot());
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Никем не замечен')");
    // There is no event to wait for when nothing should happen, so two whole intervals of the file
    // watch and half a second more are let pass.
    QTest::qWait(2 * db::ChangeWatch::fileIntervalMs + 500);
    QCOMPARE(textOf(m->ADOCvet.snapshot()), before);
    // init() doesn't call followChanges(), so the module has no LiveRefresh at all.
    QVERIFY(!m->liveRefresh());
}

void tst_LiveRefresh::forgedNoticesOnlyWake_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("a revision of nought") << QByteArray("0");
    QTest::newRow("the largest revision") << QByteArray("9223372036854775807");
    QTest::newRow("no number") << QByteArray("ну и ну");
}

// Any login that may connect, a reader's too, may send the watch's notice
// with any payload: the lists still follow a real change, and the watch
// reads the revision a few times a second at most however many notices come.
void tst_LiveRefresh::forgedNoticesOnlyWake()
{
    QFETCH(QByteArray, payload);
    if (db->backend() != TestDb::Backend::Postgres)
        QSKIP("a file has no notices");
    TestLogins logins;
    // The least a login needs to connect at all; it may still send any notice.
    const QString nobody = logins.make(QStringLiteral("avto_reader"));
    LiveRefresh* live = m->followChanges();
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() >= 0 && !live->reading(), followMs);
    int told = 0;
    connect(live, &LiveRefresh::registryChanged, this, [&told] { ++told; });
    QElapsedTimer flooded;
    {
        NoticeFlood flood(logins.conninfo(*db, nobody), payload);
        flooded.start();
        QTRY_VERIFY_WITH_TIMEOUT(flood.sent > 200, followMs);
        QVERIFY(flood.connected);
        runElsewhere(*db, "UPDATE \"Cvet\" SET \"NameC\" = 'Под шум' WHERE \"NameC\" = 'Синий'");
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
        QTRY_VERIFY_WITH_TIMEOUT(flood.sent > 2000, 4 * followMs);
    }
    // Each read is followed by a rest, so the reads are counted by the rests
    // the flood lasted, the last notices' read and the change's among them.
    QTest::qWait(2 * db::ChangeWatch::serverRestMs);
    const qint64 rests = flooded.elapsed() / db::ChangeWatch::serverRestMs;
    QVERIFY2(told <= rests + 3, qPrintable(QString("%1 reads in %2 rests").arg(told).arg(rests)));
}

// Twenty changes one after another are read over one reader connection.
void tst_LiveRefresh::oneReaderForManyChanges()
{
    LiveRefresh* live = m->followChanges();
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() >= 0 && !live->reading(), followMs);
    for (int i = 0; i < 20; ++i) {
        runElsewhere(*db, QString("UPDATE \"Cvet\" SET \"NameC\" = 'Цвет %1' WHERE \"ID_C\" = %2")
                              .arg(i)
                              .arg(reg.keys["colour"].toString()));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
    }
    QCOMPARE(live->readersMade(), 1);
    QVERIFY(!live->problem());
}

// A login that may hold no connection beside the program's own two: the
// status line says the lists are not followed, once the reader cannot be
// made, and no more once it can; the lists then catch up.
void tst_LiveRefresh::statusLineSaysListsAreNotFollowed()
{
    if (db->backend() != TestDb::Backend::Postgres)
        QSKIP("a file takes as many readers as asked");
    TestLogins logins;
    const QString clerk = logins.make("avto_clerk", "CONNECTION LIMIT 2");
    m.reset();
    DataModule2 = nullptr;
    m = openModule(logins.as(*db, clerk));
    TForm1 form;
    form.follow(m->followChanges());
    QCOMPARE(statusNote(form), QString());
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Незамеченный')");
    QTRY_COMPARE_WITH_TIMEOUT(statusNote(form), QString("Списки не обновляются: нет соединения с сервером"),
                              3 * followMs);
    QVERIFY(textOf(m->ADOCvet.snapshot()) != freshRead(*m, m->ADOCvet));
    runElsewhere(*db, "ALTER ROLE \"" + clerk + "\" CONNECTION LIMIT -1");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), 3 * followMs);
    QTRY_COMPARE_WITH_TIMEOUT(statusNote(form), QString(), followMs);
    QVERIFY(!form.statusBar()->isVisibleTo(&form));
}

// A table another session keeps locked holds up only the lists that read
// it: the cars follow meanwhile, and the body types catch up once the lock
// goes, though nothing changes after.
void tst_LiveRefresh::lockedTableHoldsUpOnlyItsLists()
{
    if (db->backend() != TestDb::Backend::Postgres)
        QSKIP("a file has no table locks");
    runElsewhere(*db, "UPDATE \"TipK\" SET \"NameTK\" = 'Купе новое' WHERE \"NameTK\" = 'Купе'");
    const QStringList bodies = textOf(m->ADOTipK.snapshot());
    QVERIFY(bodies != freshRead(*m, m->ADOTipK));
    OtherSession locker(db->settings().conninfo);
    QCOMPARE(locker.run("BEGIN; LOCK TABLE \"TipK\" IN ACCESS EXCLUSIVE MODE"), std::nullopt);
    LiveRefresh* live = m->followChanges();
    runElsewhere(*db, "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15'");
    QTRY_VERIFY_WITH_TIMEOUT(moveTo(m->ADOAvtomobil, "Gosnomer", "А15")
                                 && m->ADOAvtomobil.fieldByName("God").asString() == "1999",
                             followMs);
    QCOMPARE(textOf(m->ADOTipK.snapshot()), bodies);
    // Said once the retry fails too; no round under way when the lock goes.
    QTRY_VERIFY_WITH_TIMEOUT(live->problem() && live->problem()->reason() == db::Reason::Busy, followMs);
    QTRY_VERIFY_WITH_TIMEOUT(!live->reading(), followMs);
    QCOMPARE(textOf(m->ADOTipK.snapshot()), bodies);
    QCOMPARE(locker.run("ROLLBACK"), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOTipK.snapshot()), freshRead(*m, m->ADOTipK), followMs);
    QTRY_VERIFY_WITH_TIMEOUT(!live->problem(), followMs);
}

// A file put back from a copy counts its revisions again from an earlier
// one: the lists are read afresh, with nothing done.
void tst_LiveRefresh::revisionGoneBackIsReadAfresh()
{
    if (db->backend() != TestDb::Backend::Sqlite)
        QSKIP("a server's registry is put back by its administrator, the program started again");
    const QString copy = db->settings().sqlitePath + ".copy";
    runElsewhere(*db, ".backup '" + copy + "'");
    LiveRefresh* live = m->followChanges();
    runElsewhere(*db, "INSERT INTO \"Cvet\" (\"NameC\") VALUES ('После копии');"
                      "UPDATE \"Cvet\" SET \"NameC\" = 'Тоже после' WHERE \"NameC\" = 'Синий'");
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
    const qint64 after = live->seenRevision();
    runElsewhere(*db, ".restore '" + copy + "'");
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() < after, followMs);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
    QVERIFY(!textOf(m->ADOCvet.snapshot()).join('\n').contains("После копии"));
}

// A round whose reads end while a modal window has just opened over the
// list leaves the list as it is until the window closes.
void tst_LiveRefresh::roundEndingUnderModalWindowWaits()
{
    QWidget window;
    QVERIFY(showsColours(window, *m));
    const QStringList colours = textOf(m->ADOCvet.snapshot());
    LiveRefresh* live = m->followChanges();
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() >= 0 && !live->reading(), followMs);
    setMessageSink({});
    bool underWay = false, inspected = false;
    // Once the round has begun, before its end is taken: the box opens.
    connect(live, &LiveRefresh::registryChanged, this, [&] {
        QTimer::singleShot(0, this, [&] {
            if (underWay || !live->reading())
                return;
            underWay = true;
            withModal([] { ShowMessage("Данные удалены"); }, [&](QWidget*) {
                QTRY_VERIFY_WITH_TIMEOUT(!live->reading(), followMs);
                QCOMPARE(textOf(m->ADOCvet.snapshot()), colours);
                inspected = true;
            });
        });
    });
    runElsewhere(*db, "UPDATE \"Cvet\" SET \"NameC\" = 'Другой' WHERE \"NameC\" = 'Синий'");
    QTRY_VERIFY_WITH_TIMEOUT(underWay, followMs);
    QTRY_VERIFY_WITH_TIMEOUT(inspected, followMs);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOCvet.snapshot()), freshRead(*m, m->ADOCvet), followMs);
}

// The rows a window reads itself while a round reads (another policy's
// cases) are not overwritten by the round's older ones.
void tst_LiveRefresh::roundDoesNotOverwriteWindowsOwnReload()
{
    LiveRefresh* live = m->followChanges();
    QTRY_VERIFY_WITH_TIMEOUT(live->seenRevision() >= 0 && !live->reading(), followMs);
    QVERIFY(m->VSPStrahS.recordCount() > 0);
    bool underWay = false;
    QStringList atEnd;
    connect(live, &LiveRefresh::registryChanged, this, [&] {
        QTimer::singleShot(0, this, [&] {
            if (underWay || !live->reading())
                return;
            underWay = true;
            m->VSPStrahS.setActive(false);
            m->VSPStrahS.paramByName("@FK_S").setValue(QString("нет такого"));
            m->VSPStrahS.setActive(true);
        });
    });
    connect(live, &LiveRefresh::roundEnded, this, [&] {
        if (underWay && atEnd.isEmpty())
            atEnd << QString::number(m->VSPStrahS.recordCount());
    });
    runElsewhere(*db, expand("UPDATE \"StrahovoyS\" SET \"DataSS\" = '2001-01-01' WHERE \"ID_SS\" = '{case}'", reg));
    QTRY_VERIFY_WITH_TIMEOUT(!atEnd.isEmpty(), followMs);
    QCOMPARE(atEnd, QStringList{"0"});
    QCOMPARE(m->VSPStrahS.recordCount(), 0);
}

// A message box over the policy window holds both its lists, the policies
// and the cases; the cars no window shows go on.
void tst_LiveRefresh::messageBoxHoldsBothListsOfPolicyWindow()
{
    TForm1 main;
    main.show();
    QApplication::setActiveWindow(&main);
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QTRY_VERIFY_WITH_TIMEOUT(!main.readingDatasets(), followMs);
    TForm8::openFromMenu();
    QVERIFY(policyWindow());
    const QStringList policies = textOf(m->ADOStrahovka.snapshot());
    const QStringList cases = textOf(m->DSStrahS.dataSet()->snapshot());
    m->followChanges();
    setMessageSink({});
    QVERIFY(withModal([] { ShowMessage("Данные удалены"); }, [&](QWidget*) {
        runElsewhere(*db, expand("UPDATE \"Strahovka\" SET \"DataS\" = '2001-01-01' WHERE \"ID_S\" = '{policy}';"
                                 "UPDATE \"StrahovoyS\" SET \"DataSS\" = '2001-01-02' WHERE \"ID_SS\" = '{case}';"
                                 "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15'",
                                 reg));
        QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOAvtomobil.snapshot()), freshRead(*m, m->ADOAvtomobil), followMs);
        QCOMPARE(textOf(m->ADOStrahovka.snapshot()), policies);
        QCOMPARE(textOf(m->DSStrahS.dataSet()->snapshot()), cases);
    }));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(m->ADOStrahovka.snapshot()), freshRead(*m, m->ADOStrahovka), followMs);
    QTRY_VERIFY_WITH_TIMEOUT(textOf(m->DSStrahS.dataSet()->snapshot()) != cases, followMs);
}

QTEST_MAIN(tst_LiveRefresh)
#include "tst_liverefresh.moc"
