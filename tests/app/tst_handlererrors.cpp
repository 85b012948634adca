// An error in a window's handler is reported by the handler itself: the
// report is shown once and the program goes on. Run under a plain
// QApplication, which has no net: an error that left a handler through Qt's
// event handling would end the test.
#include "dblookupcombobox.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "registry.h"
#include "session.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform7.h"
#include "tform8.h"
#include "tform9.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Passed through the data table as int and cast back in the test; each value picks one branch of
// its switch.
enum class Handler { RecordEditorClose, BrowserDelete, PolicyDelete, CaseDelete, CaseEditorClose, Report };

// Acts on whatever modal window comes up next, then closes it if still open.
void whenModalUp(std::function<void(QWidget*)> act)
{
    // Must be armed before the click that opens the modal window, since that click returns only
    // once the window is closed. The zero timer then fires inside the modal window's own event
    // loop. It fires once: with no modal window up at that moment, nothing is done.
    QTimer::singleShot(0, qApp, [act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            act(modal);
            // The action may have closed the window itself, as a button click in it can.
            if (modal->isVisible())
                modal->close();
        }
    });
}

// Null when no open browser has the tag, so callers check the result before they use it.
TForm3* browserOf(TForm1& main, int tag)
{
    for (TForm3* b : main.findChildren<TForm3*>())
        if (b->Tag == tag)
            return b;
    return nullptr;
}

// The case list's procedure reads the event types by this table's name.
const char breakCaseList[] = R"(ALTER TABLE "TipSS" RENAME TO "TipSS_gone")";

} // namespace

class tst_HandlerErrors : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    // Runs before each data row, and cleanup after it, so the fixture is started anew after a row
    // that dropped a view or renamed a table.
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void failureIsShownAndTheProgramGoesOn_data();
    void failureIsShownAndTheProgramGoesOn();

private:
    PolicyFixture f;
};

void tst_HandlerErrors::failureIsShownAndTheProgramGoesOn_data()
{
    QTest::addColumn<int>("handler");
    QTest::addColumn<QString>("report");   // how the report begins
    QTest::newRow("record editor's close reloads") << int(Handler::RecordEditorClose)
                                                   << "Не удалось прочитать таблицу «VCvet»";
    QTest::newRow("browser's delete reloads") << int(Handler::BrowserDelete) << "Не удалось прочитать таблицу «VCvet»";
    QTest::newRow("policy delete reloads") << int(Handler::PolicyDelete) << "Не удалось прочитать таблицу «VStrahovka»";
    QTest::newRow("case delete reloads") << int(Handler::CaseDelete) << "Не удалось прочитать таблицу «StrahS»";
    QTest::newRow("case editor's close reloads") << int(Handler::CaseEditorClose)
                                                 << "Не удалось прочитать таблицу «StrahS»";
    QTest::newRow("report is written") << int(Handler::Report) << "Не удалось записать файл";
}

void tst_HandlerErrors::failureIsShownAndTheProgramGoesOn()
{
    QFETCH(int, handler);
    QFETCH(QString, report);
    const auto h = Handler(handler);
    const AnsweredQuestions yes;
    // Added before the main window reads its datasets, so that the search in the BrowserDelete
    // branch finds this row.
    if (h == Handler::BrowserDelete)
        callProc(*f.m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Янтарный"}});
    if (h == Handler::PolicyDelete)
        f.dropCase(f.reg.keys["case"].toString());
    f.showMain();
    // Read before any modal window of the test comes up.
    QVERIFY(f.main->waitForDatasets());
    QTemporaryDir scratch;
    // Kept for the Report branch, which points TMPDIR elsewhere for a while.
    const QByteArray tmpdir = qgetenv("TMPDIR");

    // The database branches open their window first and break the database after, so that the
    // first read succeeds and only the handler's reload fails.
    switch (h) {
    case Handler::RecordEditorClose: {
        mainMenuItem("N5")->trigger();
        TForm3* colours = browserOf(*f.main, 3);
        QVERIFY(colours);
        f.t->exec(R"(DROP VIEW "VCvet")");
        // Nothing to do in the editor: closing it is what sets off the reload.
        whenModalUp([](QWidget*) {});
        colours->ToolButton1->click();
        break;
    }
    case Handler::BrowserDelete: {
        mainMenuItem("N5")->trigger();
        TForm3* colours = browserOf(*f.main, 3);
        QVERIFY(colours);
        db::Dataset& rows = f.m->ADOCvet;
        // The loop has no step of its own: it stops with the cursor on the added row, the one the
        // delete is to take.
        for (rows.first(); !rows.eof() && rows.fieldByName("NameC").asString() != "Янтарный";)
            rows.next();
        QVERIFY(!rows.eof());
        f.t->exec(R"(DROP VIEW "VCvet")");
        colours->ToolButton5->click();
        // Deleted all the same, and not said to be.
        QCOMPARE(f.t->scalar(R"(SELECT count(*) FROM "Cvet" WHERE "NameC" = 'Янтарный')"), QString("0"));
        QVERIFY(f.messages.isEmpty());
        break;
    }
    case Handler::PolicyDelete:
        f.openWindow();
        // Only the view goes. The table beneath stays, so the delete itself can succeed before the
        // reload fails.
        f.t->exec(R"(DROP VIEW "VStrahovka")");
        policyWindow()->ToolButton5->click();
        QCOMPARE(f.t->scalar(R"(SELECT count(*) FROM "Strahovka")"), QString("0"));
        QVERIFY(f.messages.isEmpty());
        break;
    case Handler::CaseDelete:
        f.openWindow();
        f.t->exec(breakCaseList);
        policyWindow()->ToolButton12->click();
        QCOMPARE(f.t->scalar(R"(SELECT count(*) FROM "StrahovoyS")"), QString("0"));
        QVERIFY(f.messages.isEmpty());
        break;
    case Handler::CaseEditorClose:
        f.openWindow();
        // Broken only once the editor is up, so that opening it is not what fails.
        PolicyFixture::whenCaseEditorUp([this](TForm9*) { f.t->exec(breakCaseList); });
        policyWindow()->ToolButton8->click();
        QVERIFY(!Form9);
        break;
    case Handler::Report:
        // The scratch directory exists but "missing" is never created in it, so no file can be
        // written there.
        qputenv("TMPDIR", QFile::encodeName(scratch.path() + "/missing"));
        whenModalUp([this](QWidget* modal) {
            if (auto* dialog = qobject_cast<TForm7*>(modal)) {
                dialog->DBLookupComboBox1->setKeyValue(f.reg.keys["car"]);
                dialog->Button1->click();
            }
        });
        mainMenuItem("N15")->trigger();
        // No check stands between the change and this line: a failed one would return at once and
        // leave the bad path to later rows.
        qputenv("TMPDIR", tmpdir);
        break;
    }

    // None would mean the failure was swallowed, two that it was reported twice.
    QCOMPARE(f.errors.size(), 1);
    // Only the beginning is compared, as the rest of the text may vary.
    QVERIFY2(f.errors[0].startsWith(report), qPrintable(f.errors[0]));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!f.m->ADOAvto.inTransaction());
    // The program goes on: the next command opens its window.
    mainMenuItem("N11")->trigger();
    QVERIFY(browserOf(*f.main, 9));
    // Still the one report from before: opening the next window added none.
    QCOMPARE(f.errors.size(), 1);
}

QTEST_MAIN(tst_HandlerErrors)
#include "tst_handlererrors.moc"
