// The table browser as a child window of a stand-in main window: its tool
// bar, Delete through the procedures on each backend, the editor it opens,
// and its close handler, which says that it closed.
#include "catalogue.h"
#include "dbgrid.h"
#include "gridcount.h"
#include "messages.h"
#include "reasontext.h"
#include "registry.h"
#include "session.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "testregistry.h"
#include "tform3.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The main window as far as a browser sees it: an MDI area.
class MainWindow {
public:
    // Registers itself with the session before a test opens a browser, because showAsChild and
    // closeChild are called without a window and take it from there.
    MainWindow()
    {
        // The window takes ownership of the area, so the raw pointer is never deleted here.
        window.setCentralWidget(area);
        window.resize(1280, 681);
        session::setMainWindow(&window);
        window.show();
    }
    // The body runs before the members are destroyed, so the session lets go of the window while
    // it is still whole.
    ~MainWindow() { session::setMainWindow(nullptr); }

    QMainWindow window;
    QMdiArea* area = new QMdiArea;
};

// What the main window's table items do.
TForm3* openBrowser(int tag)
{
    // The row is used without a null check, so the tag must stand in the catalogue and its row
    // must name a data source.
    const CatalogueRow* row = catalogueRow(tag);
    auto* form = new TForm3();
    session::showAsChild(form);
    db::DataSource* source = DataModule2->dataSource(QString::fromLatin1(row->dataSource));
    form->DBGrid1->setDataSource(source);
    // For these tables Удалить and Изменить start disabled when the dataset stands at its end, as
    // on an empty table. The other tables keep them enabled, which deleteOnAnEmptyTable relies on.
    if (row->buttonsFollowEof) {
        form->ToolButton5->setEnabled(!source->dataSet()->eof());
        form->ToolButton3->setEnabled(!source->dataSet()->eof());
    }
    form->Tag = tag;
    // Marks the table's browser as open. Closing the browser has to clear the same entry, as
    // closeClearsFlagAndSaysSo checks.
    OpenFlags[std::size_t(row->flagIndex)] = true;
    form->setWindowTitle(QString::fromUtf8(row->caption));
    return form;
}

// A record of each table that nothing refers to; the names sort last.
void addLoneRecords(TDataModule2& m, const Registry& r)
{
    // An empty key makes the procedure add a record instead of changing one: "" for owners and
    // cars, 0 for the other tables.
    callProc(m, "SPInsEdit_Avtovladelec",
             {{"@ID_AV", ""}, {"@FIO", "Яковлев Я. Я."}, {"@Adres", "Клин"}, {"@Telefon", "456"},
              {"@DataR", "02.02.2012"}, {"@DataVU", "03.03.2003"}, {"@KatVU", "C"}});
    // The car refers to the registry's own make, colour and owner and not to the ones added here.
    // Pointing it at a new one would make that record's delete be refused. The model and the make
    // below follow the same rule.
    callProc(m, "SPInsEdit_Avtomobil",
             {{"@ID_AM", ""}, {"@God", "2015"}, {"@DataAM", "03.02.2014"}, {"@Gosnomer", "Я999ЯЯ"},
              {"@FK_M", r.keys["make"]}, {"@FK_C", r.keys["colour"]}, {"@FK_AV", r.keys["owner"]}});
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Янтарный"}});
    callProc(m, "SPInsEdit_Model", {{"@ID_MOD", 0}, {"@NameMod", "Ямал"}, {"@GodMod", "1999"},
                                    {"@FK_TK", r.keys["tipk"]}});
    callProc(m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "Ява"}, {"@FK_MOD", r.keys["model"]}});
    callProc(m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Ярстрах"}});
    callProc(m, "SPInsEdit_TipSS", {{"@ID_TSS", 0}, {"@NameTSS", "Ящур"}});
    callProc(m, "SPInsEdit_TipK", {{"@ID_TK", 0}, {"@NameTK", "Ящик"}});
}

// Compares the field as text, row by row, and returns the first match. Numeric keys must therefore
// be passed as their text, and -1 means that no row has the value.
int rowWith(db::Dataset& d, const QString& field, const QString& value)
{
    for (int row = 0; row < d.recordCount(); ++row)
        if (d.fieldByName(field).stringAt(row) == value)
            return row;
    return -1;
}

// Selects a record the way a user does, with a mouse click, so the grid's own selection handling
// takes part in the test.
void clickCell(TDBGrid* grid, int row, int column)
{
    const QModelIndex index = grid->model()->index(row, column);
    // A cell outside the visible part has a rectangle outside the viewport, and the click would
    // miss it.
    grid->scrollTo(index);
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the grid
    // around it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
}

} // namespace

// Each test builds its own database, module and main window, so records do not carry over. The
// message sink and OpenFlags are global and do outlive a test: init and cleanup look after the
// first, openBrowser and the tests set the second.
class tst_TForm3 : public QObject {
    Q_OBJECT
private slots:
    // These rows are global data: every test runs once for each backend, and a test with rows of
    // its own runs for each pairing. With two backends, the eight rows of deleteOfEveryTag make
    // sixteen runs.
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void toolBarFrameAndNames();
    void deleteOfEveryTag_data();
    void deleteOfEveryTag();
    void refusedDeleteIsRolledBack_data();
    void refusedDeleteIsRolledBack();
    void deleteOnAnEmptyTable_data();
    void deleteOnAnEmptyTable();
    void tag4DoesNothing();
    void addAndChangeOpenANewEditor();
    void changeOnAnUnreadList();
    void closeClearsFlagAndSaysSo_data();
    void closeClearsFlagAndSaysSo();

private:
    // The texts reported since init, in order. Tests compare the whole list, so an unexpected
    // extra message fails them too.
    QStringList messages;
};

void tst_TForm3::init()
{
    // One object serves all the tests, so what the last one reported has to go first.
    messages.clear();
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_TForm3::cleanup()
{
    // Drops the lambda that holds this, so a later message cannot reach a finished test.
    setMessageSink({});
}

void tst_TForm3::toolBarFrameAndNames()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    MainWindow main;
    TForm3* form = openBrowser(3);

    QCOMPARE(form->size(), QSize(671, 387));
    // The bar takes 50 of the 387 pixels, which leaves the 337 that the grid and the count share
    // below.
    QCOMPARE(form->ToolBar1->geometry(), QRect(0, 0, 671, 50));
    // The grid down to the count of its records at the window's foot.
    const GridCount* count = form->findChild<GridCount*>();
    QVERIFY(count);
    QCOMPARE(form->DBGrid1->geometry(), QRect(0, 50, 671, 337 - count->height()));
    // QRect counts its bottom edge inclusively: a window 387 high ends at pixel row 386.
    QCOMPARE(count->geometry().bottom(), 386);
    const QList<QPair<QToolButton*, QString>> buttons{{form->ToolButton1, "Добавить"},
        {form->ToolButton3, "Изменить"}, {form->ToolButton5, "Удалить"}, {form->ToolButton7, "Закрыть"}};
    // Negative until a button has been measured, so no gap is checked before the first one.
    int right = -1;
    for (const auto& [button, hint] : buttons) {
        QCOMPARE(button->size(), QSize(45, 45));
        QCOMPARE(button->toolTip(), hint);
        QCOMPARE(button->accessibleName(), hint);
        QVERIFY(!button->icon().isNull());
        if (right >= 0)
            QCOMPARE(button->x() - right, 8);
        // right() is the last column inside the button, so one more is the first free one. A
        // button at x 0 and 45 wide gives 44 + 1 = 45, and the next must start at 53.
        right = button->geometry().right() + 1;
    }
    QCOMPARE(form->DBGrid1->accessibleName(), QStringLiteral("Цвет"));
    QCOMPARE(form->focusProxy(), form->DBGrid1);

    // A frame that sizes and maximises, with a close box and no minimise box.
    auto* frame = qobject_cast<QMdiSubWindow*>(form->parentWidget());
    // The cast gives null unless showAsChild has wrapped the form in an MDI subwindow.
    QVERIFY(frame);
    QVERIFY(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!frame->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // A window of fixed size would have its maximum equal to its size.
    QVERIFY(form->maximumWidth() > 671 && form->maximumHeight() > 387);
    QVERIFY(form->isVisible());
}

void tst_TForm3::deleteOfEveryTag_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("nameColumn");
    QTest::addColumn<QString>("name");

    // The names are those that addLoneRecords inserts, so the two lists must change together. Tag
    // 4 is left out here and has a test of its own.
    QTest::newRow("1 cars") << 1 << "Avtomobil" << "Gosnomer" << "Я999ЯЯ";
    QTest::newRow("2 owners") << 2 << "Avtovladelec" << "FIO" << "Яковлев Я. Я.";
    QTest::newRow("3 colours") << 3 << "Cvet" << "NameC" << "Янтарный";
    QTest::newRow("5 makes") << 5 << "Marka" << "NameM" << "Ява";
    QTest::newRow("6 models") << 6 << "Model" << "NameMod" << "Ямал";
    QTest::newRow("7 companies") << 7 << "StrahovayaK" << "NameSK" << "Ярстрах";
    QTest::newRow("8 event types") << 8 << "TipSS" << "NameTSS" << "Ящур";
    QTest::newRow("9 body types") << 9 << "TipK" << "NameTK" << "Ящик";
}

// The delete asks first; on "Да" it deletes the selected record, and every
// view of the table then shows the record that followed it (the one before
// it at the end).
void tst_TForm3::deleteOfEveryTag()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, nameColumn);
    QFETCH(QString, name);
    TestRegistry t;
    addLoneRecords(t.m, t.reg);
    // The records went in through procedures, so the datasets are read again before the browser
    // looks for them.
    reopenAll(t.m);
    MainWindow main;
    TForm3* form = openBrowser(tag);
    db::Dataset& rows = *form->DBGrid1->dataSource()->dataSet();
    // A second grid on the same data source shows that the selection and the delete reach views
    // other than the browser's own.
    TDBGrid otherView;
    otherView.setDataSource(form->DBGrid1->dataSource());
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table);
    const int before = t.db.scalar(count).toInt();

    const int row = rowWith(rows, nameColumn, name);
    // Row 0 is refused as well as -1: the lone record may be the last one, and then row - 1 must
    // exist.
    QVERIFY(row > 0);
    clickCell(form->DBGrid1, row, 0);
    QCOMPARE(rows.recNo(), row);
    QCOMPARE(otherView.currentIndex().row(), row);
    // Of three rows, deleting row 1 leads to row 2, and deleting row 2 leads back to row 1. The
    // neighbour's first field is noted now because the row numbers shift after the delete.
    const int neighbour = row + 1 < rows.recordCount() ? row + 1 : row - 1;
    const QString next = rows.fields().front()->stringAt(neighbour);
    // Has to exist before the click, since the question is asked and answered while the click is
    // being handled.
    const AnsweredQuestions yes;
    form->ToolButton5->click();

    QCOMPARE(yes.asked, QStringList{QStringLiteral("Удалить запись «%1»?").arg(name)});
    QCOMPARE(messages, QStringList{"Данные удалены"});
    QVERIFY(!t.m.ADOAvto.inTransaction());
    QCOMPARE(t.db.scalar(count).toInt(), before - 1);
    // The smaller count alone would not show which record went, so the name is looked for as well.
    QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = '%3'").arg(table, nameColumn, name)),
             QStringLiteral("0"));
    QCOMPARE(rows.recordCount(), before - 1);
    QCOMPARE(rows.fields().front()->asString(), next);
    QCOMPARE(form->DBGrid1->currentIndex().row(), rows.recNo());
    QCOMPARE(otherView.currentIndex().row(), rows.recNo());
}

void tst_TForm3::refusedDeleteIsRolledBack_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("keyColumn");
    QTest::addColumn<QString>("record");

    // The last column is a name in the registry's keys. Each of these records is referred to by
    // another one, which is what makes the database refuse the delete.
    QTest::newRow("owner of a car") << 2 << "Avtovladelec" << "ID_AV" << "owner";
    QTest::newRow("colour of a car") << 3 << "Cvet" << "ID_C" << "colour";
    QTest::newRow("company of a policy") << 7 << "StrahovayaK" << "ID_SK" << "company";
    QTest::newRow("body type of a model") << 9 << "TipK" << "ID_TK" << "tipk";
}

void tst_TForm3::refusedDeleteIsRolledBack()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, keyColumn);
    QFETCH(QString, record);
    TestRegistry t;
    reopenAll(t.m);
    MainWindow main;
    TForm3* form = openBrowser(tag);
    db::Dataset& rows = *form->DBGrid1->dataSource()->dataSet();
    const int row = rowWith(rows, keyColumn, t.reg.keys[record].toString());
    QVERIFY(row >= 0);
    clickCell(form->DBGrid1, row, 0);
    // Created after the click on the cell, so that it counts only what the delete causes.
    QSignalSpy reloads(&rows, &db::Dataset::rowsChanged);
    QStringList details;
    // The sink writes to a local list by reference, so it is removed right after the handler,
    // before any check can leave the function.
    setDetailedMessageSink([&details](const QString&, const QString& detail) { details << detail; });
    const AnsweredQuestions yes;

    form->ToolButton5Click();

    setDetailedMessageSink({});
    QCOMPARE(messages, QStringList{"Невозможно выполнить. Повторите"});
    // Behind the fixed text: why, in words, or the database's own text until it is told apart.
    QCOMPARE(details.size(), 1);
    QVERIFY2(details[0] == "отказано: запись используется" || details[0].contains("foreign key", Qt::CaseInsensitive),
             qPrintable(details[0]));
    QVERIFY(!t.m.ADOAvto.inTransaction());
    QCOMPARE(t.db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\" WHERE \"%2\" = '%3'")
                           .arg(table, keyColumn, t.reg.keys[record].toString())),
             QStringLiteral("1"));
    // A refused delete reads nothing anew, so the selected record stays where it was.
    QCOMPARE(reloads.count(), 0);
    QCOMPARE(rows.recNo(), row);
}

void tst_TForm3::deleteOnAnEmptyTable_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QVariant>("key");

    // Owners have text keys and companies numeric ones, so having no record is a different value
    // for each.
    QTest::newRow("owners: the empty text") << 2 << "SPDel_Avtovladelec" << "@ID_AV" << QVariant(QString(""));
    QTest::newRow("companies: 0") << 7 << "SPDel_StrahovayaK" << "@ID_SK" << QVariant(qint64(0));
}

// Without a current record the empty key goes to the procedure, unasked,
// and its refusal is reported like any other.
void tst_TForm3::deleteOnAnEmptyTable()
{
    QFETCH(int, tag);
    QFETCH(QString, procedure);
    QFETCH(QString, parameter);
    QFETCH(QVariant, key);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    MainWindow main;
    TForm3* form = openBrowser(tag);
    // The button is enabled although there is no record, so a user can reach this case.
    QVERIFY(form->ToolButton5->isEnabled());
    // A leftover value is planted first. If the handler did not set the parameter, "stale" would
    // still be there at the comparison below.
    module->storedProc(procedure)->paramByName(parameter).setValue(QStringLiteral("stale"));

    const AnsweredQuestions yes;
    form->ToolButton5Click();

    QCOMPARE(module->storedProc(procedure)->paramByName(parameter).value(), key);
    // No record to name: nothing is asked.
    QVERIFY(yes.asked.isEmpty());
    QCOMPARE(messages, QStringList{"Невозможно выполнить. Повторите"});
    QVERIFY(!module->ADOAvto.inTransaction());
}

void tst_TForm3::tag4DoesNothing()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    TDataModule2& m = *module;
    MainWindow main;
    // Put together without openBrowser, so that tag 4 can stand over the colours' data source. The
    // QPointer turns null when the form is deleted.
    QPointer<TForm3> form = new TForm3();
    session::showAsChild(form);
    form->DBGrid1->setDataSource(&m.DSCvet);
    form->Tag = 4;
    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QSignalSpy>> reloads;
    for (db::TableDataset* d : m.tableDatasets())
        reloads.push_back(std::make_unique<QSignalSpy>(d, &db::Dataset::rowsChanged));
    const QString colours = db.scalar("SELECT count(*) FROM \"Cvet\"");
    // With every flag set, a close that cleared any one of them would show.
    OpenFlags.fill(true);
    QSignalSpy closed(form.data(), &TForm3::closed);

    form->ToolButton5Click();
    QVERIFY(messages.isEmpty());
    QVERIFY(!m.ADOAvto.inTransaction());
    QCOMPARE(db.scalar("SELECT count(*) FROM \"Cvet\""), colours);
    for (const auto& spy : reloads)
        QCOMPARE(spy->count(), 0);

    form->ToolButton7Click();
    // The closed form is deleted by a posted event, which a test without a running event loop has
    // to deliver itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(form.isNull());
    QVERIFY(std::all_of(OpenFlags.begin(), OpenFlags.end(), [](bool open) { return open; }));
    QCOMPARE(closed.count(), 0);
}

// Every click makes a new editor for the browser's tag; nothing typed into
// one is there in the next.
void tst_TForm3::addAndChangeOpenANewEditor()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    MainWindow main;
    TForm3* form = openBrowser(3);

    // What the editor showed, copied while it was open, because it is gone once the click returns.
    struct Seen {
        QString caption, text;
        int tag = 0;
        bool modal = false;
    };
    // The editor is modal and the click returns only after it has closed. The timer is therefore
    // set first and fires inside the editor's own event loop, where it reads the fields, types the
    // text and closes the editor.
    auto open = [](QToolButton* button, const QString& type) {
        Seen seen;
        QTimer::singleShot(0, [&seen, type] {
            // Null when no editor came up: seen then keeps its empty defaults and the caption
            // checks fail.
            TAddTable* editor = AddTable;
            if (!editor)
                return;
            seen = {editor->windowTitle(), editor->Edit1->text(), EditTag, editor->isModal()};
            editor->Edit1->setText(type);
            editor->close();
        });
        button->click();
        return seen;
    };
    const Seen first = open(form->ToolButton1, "набрано");
    QVERIFY(!AddTable);
    const Seen second = open(form->ToolButton1, "");
    // Each close reloaded the colours; the record to change is chosen afresh.
    clickCell(form->DBGrid1, 1, 0);
    // Noted before Изменить is clicked, as the editor must come up with this very name.
    const QString current = module->ADOCvet.fieldByName("NameC").asString();
    const Seen change = open(form->ToolButton3, "");

    QCOMPARE(first.caption, QStringLiteral("Добавление данных"));
    QCOMPARE(first.tag, 3);
    QVERIFY(first.modal);
    QCOMPARE(second.caption, QStringLiteral("Добавление данных"));
    QCOMPARE(second.text, QString());
    QCOMPARE(change.caption, QStringLiteral("Изменение данных"));
    QCOMPARE(change.tag, 3);
    QCOMPARE(change.text, current);
    QVERIFY(messages.isEmpty());
}

// After a reading that failed the list is empty and closed: Изменить then
// fails in Russian, the layer's English nowhere in the report, and the
// editor comes up with nothing loaded, as it does after any report.
void tst_TForm3::changeOnAnUnreadList()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    MainWindow main;
    TForm3* form = openBrowser(3);
    // Closing the dataset under an open browser leaves it as a failed reading would.
    module->ADOCvet.close();
    QList<Shown> reports;
    setDetailedErrorSink(collectShown(reports));
    // Stays "none" if no editor opens, which tells that case from an editor with an empty field.
    QString editorText = QStringLiteral("none");
    // Set before the click for the same reason as in addAndChangeOpenANewEditor: it has to run
    // while the modal editor is open.
    QTimer::singleShot(0, [&editorText] {
        if (TAddTable* editor = AddTable) {
            editorText = editor->Edit1->text();
            editor->close();
        }
    });
    form->ToolButton3->click();
    setDetailedErrorSink({});
    QCOMPARE(reports, (QList<Shown>{{"Список не загружен: обновите его или откройте окно заново.", ""}}));
    QCOMPARE(editorText, QString());
    QVERIFY(!AddTable);
}

void tst_TForm3::closeClearsFlagAndSaysSo_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("closeBox");
    // Two runs for each table that has a data source: tag 3 gives "3 by Закрыть" with false and "3
    // by the close box" with true.
    for (const CatalogueRow& row : tableCatalogue) {
        if (!row.dataSource)
            continue;
        QTest::addRow("%d by Закрыть", row.tag) << row.tag << false;
        QTest::addRow("%d by the close box", row.tag) << row.tag << true;
    }
}

void tst_TForm3::closeClearsFlagAndSaysSo()
{
    QFETCH(int, tag);
    QFETCH(bool, closeBox);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    MainWindow main;
    // Another browser stays open and keeps its flag.
    TForm3* other = openBrowser(tag == 9 ? 8 : 9);
    QPointer<TForm3> form = openBrowser(tag);
    QSignalSpy closed(form.data(), &TForm3::closed);
    QSignalSpy otherClosed(other, &TForm3::closed);
    QCOMPARE(main.area->subWindowList().size(), 2);

    if (closeBox)
        session::closeChild(form);
    else
        form->ToolButton7->click();
    // Checked before the deferred delete is delivered: the signal has to come from the close
    // itself and not from the destruction of the form.
    QCOMPARE(closed.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QVERIFY(form.isNull());
    QCOMPARE(main.area->subWindowList().size(), 1);
    QVERIFY(!OpenFlags[std::size_t(catalogueRow(tag)->flagIndex)]);
    QCOMPARE(otherClosed.count(), 0);
    QVERIFY(OpenFlags[std::size_t(catalogueRow(tag == 9 ? 8 : 9)->flagIndex)]);
}

// The tests show and click widgets, so they need the full application object and not the one
// without a GUI.
QTEST_MAIN(tst_TForm3)
#include "tst_tform3.moc"
