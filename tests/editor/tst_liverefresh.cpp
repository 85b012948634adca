// Two clerks on one registry: the lists one has open follow what another
// program commits, by themselves, and keep the clerk's place.
#include "changewatch.h"
#include "dataset.h"
#include "dbgrid.h"
#include "editorfixture.h"
#include "liverefresh.h"
#include "messages.h"
#include "modalwindow.h"
#include "registry.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform9.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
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
    // Reads the view through the module's driver, past the rows the dataset holds, which are
    // neither used nor changed.
    const auto columns = columnsOf(d);
    return textOf(db::RowSet(m.ADOAvto.driver().readView(d.tableName().toLatin1(), columns)));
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
    void changeWaitsForTheModalEditor();
    void changeWaitsForTheMessageBox();
    void ownSaveIsReloadedOnce();
    void editorSaysRecordChangedMeanwhile_data();
    void editorSaysRecordChangedMeanwhile();
    void caseEditorSaysCaseChangedMeanwhile_data();
    void caseEditorSaysCaseChangedMeanwhile();
    void serverRestartedBetweenChanges();
    void notFollowedWithoutTheWatch();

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
    auto* grid = new TDBGrid(&window);
    grid->setDataSource(&m->DSCvet);
    window.show();
    // The message box speaks for the active window, so this one has to be active before the box
    // opens.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QStringList colours = textOf(m->ADOCvet.snapshot());
    m->followChanges();
    // init() has set a sink that takes the texts; it is removed here because withModal() needs a
    // real box on the screen.
    setMessageSink({});
    QVERIFY(withModal([] { ShowMessage("Данные удалены"); }, [&](QWidget*) {
        runElsewhere(*db, "UPDATE \"Cvet\" SET \"NameC\" = 'Другой' WHERE \"NameC\" = 'Синий';"
                          "UPDATE \"Avtomobil\" SET \"God\" = '1999' WHERE \"Gosnomer\" = 'А15'");
        // No grid in the window shows the cars, so they follow. Their arrival also proves that the
        // watch has run, which gives the unchanged colours below their meaning.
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

QTEST_MAIN(tst_LiveRefresh)
#include "tst_liverefresh.moc"
