// The windows show the login's rights: every Add, Change and Delete that the
// login may not run is disabled with a tooltip saying so, the ones it may run
// work through the real buttons, and a right taken away after the start gives
// the command's own refusal with "нет прав" behind it, nothing written. The
// main window's status line names the registry and the login's role.
#include "catalogue.h"
#include "commandrights.h"
#include "conninfo.h"
#include "dbgrid.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "fakesheet.h"
#include "formtexts.h"
#include "loadlist.h"
#include "modalwindow.h"
#include "ordinaryuser.h"
#include "programwindows.h"
#include "reasontext.h"
#include "registry.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testlogins.h"
#include "testmodule.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"
#include "tform9.h"
#include "tloadlist.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>

#include <functional>
#include <optional>
#include <tuple>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int colourTag = 3, carTag = 1, policyTag = 10;

// Who the program runs as.
enum class Login { Owner, Reader, Clerk, Supervisor, SqliteFile, ReadOnlyFile };

bool mayWrite(Login l) { return l != Login::Reader; }
bool mayDelete(Login l) { return l != Login::Reader && l != Login::Clerk; }
bool allowed(Login l, Command c) { return c == Command::Delete ? mayDelete(l) : mayWrite(l); }

const char* roleOf(Login l)
{
    switch (l) {
    case Login::Reader: return "avto_reader";
    case Login::Clerk: return "avto_clerk";
    case Login::Supervisor: return "avto_supervisor";
    default: return nullptr;
    }
}

// A registry on the backend the login needs, made by its owner, and the
// program over it as the login: the main window with its datasets read.
struct Program {
    std::unique_ptr<TestDb> t;
    std::unique_ptr<TestLogins> logins;
    // Held to the file's permission bits, as a clerk's program is.
    std::optional<OrdinaryUser> clerk;
    Registry reg;
    TestModule m;
    std::unique_ptr<TForm1> main;
    QList<Shown> shown;
    // What the program opened.
    db::ConnectionSettings settings;

    // False (with the test failed) when the program could not start.
    bool start(Login as, bool withRegistry = true)
    {
        const bool file = as == Login::SqliteFile || as == Login::ReadOnlyFile;
        if (!file && !TestDb::postgresAvailable()) {
            QTest::qSkip("no PostgreSQL server", __FILE__, __LINE__);
            return false;
        }
        t = std::make_unique<TestDb>(file ? TestDb::Backend::Sqlite : TestDb::Backend::Postgres);
        {
            TestModule owner(*t, Datasets::Closed);
            if (withRegistry)
                reg = makeRegistry(*owner, *t);
        }
        settings = t->settings();
        if (const char* role = roleOf(as)) {
            logins = std::make_unique<TestLogins>();
            settings = logins->as(*t, logins->make(QString::fromLatin1(role)));
        }
        if (as == Login::ReadOnlyFile) {
            if (chmod(QFile::encodeName(settings.sqlitePath).constData(), 0444) != 0) {
                QTest::qFail("cannot make the file read-only", __FILE__, __LINE__);
                return false;
            }
            clerk.emplace();
        }
        setDetailedMessageSink(collectShown(shown));
        setDetailedErrorSink(collectShown(shown));
        try {
            m.open(settings, Datasets::Closed);
        } catch (const db::DbError& e) {
            QTest::qFail(qPrintable(e.message()), __FILE__, __LINE__);
            return false;
        }
        main = std::make_unique<TForm1>();
        main->show();
        return main->waitForDatasets();
    }

    ~Program()
    {
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m.reset();
        clerk.reset();
        logins.reset();
        t.reset();
        setDetailedMessageSink({});
        setDetailedErrorSink({});
    }

    TForm3* browser(int tag)
    {
        const CatalogueRow* row = catalogueRow(tag);
        if (QAction* item = main->findChild<QAction*>(QString::fromLatin1(row->menuItem)))
            item->trigger();
        for (QMdiSubWindow* sub : main->mdiArea()->subWindowList())
            if (auto* form = qobject_cast<TForm3*>(sub->widget()); form && form->Tag == tag)
                return form;
        return nullptr;
    }

    TForm8* policies()
    {
        main->N12Click();
        return policyWindow();
    }
};

// A control's state as the clerk sees it: enabled or not, and its tooltip.
QString stateOf(const QAbstractButton* b)
{
    return QStringLiteral("%1 \"%2\"").arg(b->isEnabled() ? "enabled" : "disabled", b->toolTip());
}

QString expectedState(Login l, Command c, const QString& hint)
{
    const bool may = allowed(l, c);
    return QStringLiteral("%1 \"%2\"").arg(may ? "enabled" : "disabled", may ? hint : noRightText(c));
}

// The state of an editor's Записать when it is opened as its openers open it.
QString recordSaveState(int tag, EditMode mode, QWidget* over)
{
    QString state = QStringLiteral("no editor");
    withModal([&] { TAddTable::open(tag, mode, over); },
              [&](QWidget* w) {
                  if (auto* e = qobject_cast<TAddTable*>(w))
                      state = stateOf(e->Button1);
              });
    return state;
}

QString caseSaveState(EditMode mode, QWidget* over)
{
    QString state = QStringLiteral("no editor");
    TForm9 editor(over);
    Form9 = &editor;
    editor.setMode(mode);
    withModal([&] { editor.exec(); }, [&](QWidget*) { state = stateOf(editor.Button1); });
    return state;
}

// The state of a grid's "Загрузить из Excel…" as its context menu shows it.
QString loadEntryState(TDBGrid* grid)
{
    QString state = QStringLiteral("no entry");
    QTimer::singleShot(0, qApp, [&state] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Загрузить из Excel…"))
                state = a->isEnabled() ? "enabled" : "disabled";
        menu->close();
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), grid->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(grid, &key);
    return state;
}

void addLoginRows()
{
    QTest::addColumn<int>("login");
    QTest::newRow("reader") << int(Login::Reader);
    QTest::newRow("clerk") << int(Login::Clerk);
    QTest::newRow("supervisor") << int(Login::Supervisor);
    QTest::newRow("owner") << int(Login::Owner);
    QTest::newRow("SQLite file") << int(Login::SqliteFile);
    QTest::newRow("read-only SQLite file") << int(Login::ReadOnlyFile);
}

// Takes the right to run a procedure from every role and from everyone, as
// an administrator would while the program runs.
void revoke(TestDb& t, const char* procedure)
{
    t.exec(QStringLiteral("DO $$ DECLARE f regprocedure; BEGIN "
                          "FOR f IN SELECT oid::regprocedure FROM pg_proc WHERE proname = '%1' LOOP "
                          "EXECUTE format('REVOKE EXECUTE ON ROUTINE %s FROM PUBLIC, avto_reader, avto_clerk, "
                          "avto_supervisor', f); END LOOP; END $$")
               .arg(QString::fromLatin1(procedure)));
}

} // namespace

class tst_Rights : public QObject {
    Q_OBJECT
private slots:
    void controlsFollowTheRights_data() { addLoginRows(); }
    void controlsFollowTheRights();
    void listRuleAndRightTogether_data();
    void listRuleAndRightTogether();
    void windowRulesKeepTheRight_data();
    void windowRulesKeepTheRight();
    void keysDoNotRunARefusedCommand();
    void disabledControlShowsWhy();
    void allowedCommandsWork_data();
    void allowedCommandsWork();
    void rightTakenAfterStart_data();
    void rightTakenAfterStart();
    void readOnlyFileRefusesAsBefore();
    void loadFollowsTheRight_data() { addLoginRows(); }
    void loadFollowsTheRight();
    void loginInNoRoleDoesNotStart();
    void statusLineNamesTheRegistry_data();
    void statusLineNamesTheRegistry();
};

// Every window's Add, Change and Delete, and both editors' Записать in both
// modes, against what the login's role allows.
void tst_Rights::controlsFollowTheRights()
{
    QFETCH(int, login);
    const Login as = Login(login);
    Program p;
    QVERIFY(p.start(as));
    struct Check {
        QString what;
        QString state;
        Command command;
        QString hint;
    };
    std::vector<Check> checks;
    for (const CatalogueRow& row : tableCatalogue) {
        if (!row.dataSource)
            continue;
        TForm3* b = p.browser(row.tag);
        QVERIFY2(b, row.caption);
        const QString name = QString::fromUtf8(row.caption);
        checks.push_back({name + " Добавить", stateOf(b->ToolButton1), Command::Add, "Добавить"});
        checks.push_back({name + " Изменить", stateOf(b->ToolButton3), Command::Change, "Изменить"});
        checks.push_back({name + " Удалить", stateOf(b->ToolButton5), Command::Delete, "Удалить"});
        checks.push_back({name + " Записать (добавление)", recordSaveState(row.tag, EditMode::Add, b), Command::Add, ""});
        checks.push_back({name + " Записать (изменение)", recordSaveState(row.tag, EditMode::Change, b), Command::Change, ""});
    }
    TForm8* w = p.policies();
    QVERIFY(w);
    const std::pair<QToolButton*, Command> policyButtons[] = {
        {w->ToolButton1, Command::Add},     {w->ToolButton3, Command::Change},
        {w->ToolButton5, Command::Delete},  {w->ToolButton8, Command::Add},
        {w->ToolButton10, Command::Change}, {w->ToolButton12, Command::Delete},
    };
    for (const auto& [button, command] : policyButtons) {
        // The registry has a policy with a case: every button is shown.
        QVERIFY2(button->isVisibleTo(w), qPrintable(button->objectName()));
        checks.push_back({"Страховой случай " + button->objectName(), stateOf(button), command,
                          button->accessibleName()});
    }
    checks.push_back({"Полис Записать (добавление)", recordSaveState(policyTag, EditMode::Add, w), Command::Add, ""});
    checks.push_back({"Полис Записать (изменение)", recordSaveState(policyTag, EditMode::Change, w), Command::Change, ""});
    checks.push_back({"Случай Записать (добавление)", caseSaveState(EditMode::Add, w), Command::Add, ""});
    checks.push_back({"Случай Записать (изменение)", caseSaveState(EditMode::Change, w), Command::Change, ""});
    for (const Check& c : checks)
        QVERIFY2(c.state == expectedState(as, c.command, c.hint),
                 qPrintable(c.what + ": " + c.state));
}

// Change and Delete of the cars follow the list being empty, as before: both
// rules must allow, and the tooltip of the rights shows only when the right
// is what is missing.
void tst_Rights::listRuleAndRightTogether_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<bool>("anyCar");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("remove");
    QTest::newRow("supervisor, cars") << int(Login::Supervisor) << true << "enabled \"Изменить\"" << "enabled \"Удалить\"";
    QTest::newRow("supervisor, no car") << int(Login::Supervisor) << false << "disabled \"Изменить\"" << "disabled \"Удалить\"";
    QTest::newRow("clerk, cars") << int(Login::Clerk) << true << "enabled \"Изменить\"" << "disabled \"Нет прав на удаление\"";
    QTest::newRow("clerk, no car") << int(Login::Clerk) << false << "disabled \"Изменить\"" << "disabled \"Нет прав на удаление\"";
    QTest::newRow("reader, no car") << int(Login::Reader) << false << "disabled \"Нет прав на изменение\""
                                    << "disabled \"Нет прав на удаление\"";
}

void tst_Rights::listRuleAndRightTogether()
{
    QFETCH(int, login);
    QFETCH(bool, anyCar);
    QFETCH(QString, change);
    QFETCH(QString, remove);
    Program p;
    QVERIFY(p.start(Login(login), anyCar));
    TForm3* cars = p.browser(carTag);
    QVERIFY(cars);
    QCOMPARE(stateOf(cars->ToolButton3), change);
    QCOMPARE(stateOf(cars->ToolButton5), remove);
}

void tst_Rights::windowRulesKeepTheRight_data()
{
    QTest::addColumn<int>("login");
    QTest::newRow("reader") << int(Login::Reader);
    QTest::newRow("clerk") << int(Login::Clerk);
    QTest::newRow("supervisor") << int(Login::Supervisor);
}

// The lists go from empty to full while the windows are open: the rules of
// the windows that show or allow their commands again (the policy window's
// buttons, a browser of cars opened anew) leave every command the login may
// not run disabled, with its tooltip.
void tst_Rights::windowRulesKeepTheRight()
{
    QFETCH(int, login);
    const Login as = Login(login);
    Program p;
    QVERIFY(p.start(as));
    // The owner empties the lists of cases, policies and cars, keeping their rows.
    const QStringList tables = {"StrahovoyS", "Strahovka", "Avtomobil"};
    for (const QString& table : tables)
        p.t->exec(QStringLiteral("CREATE TABLE \"kept_%1\" AS SELECT * FROM \"%1\"; DELETE FROM \"%1\"").arg(table));
    reopenAll(*p.m);
    TForm3* cars = p.browser(carTag);
    TForm8* w = p.policies();
    QVERIFY(cars && w);
    // An empty list: nothing to change or delete, whatever the right.
    for (const auto& [button, command, hint] : {std::tuple{cars->ToolButton3, Command::Change, "Изменить"},
                                                std::tuple{cars->ToolButton5, Command::Delete, "Удалить"}})
        QCOMPARE(stateOf(button),
                 QStringLiteral("disabled \"%1\"").arg(allowed(as, command) ? QString(hint) : noRightText(command)));
    for (QToolButton* b : {w->ToolButton3, w->ToolButton5, w->ToolButton8, w->ToolButton10, w->ToolButton12})
        QVERIFY2(!b->isVisibleTo(w), qPrintable(b->objectName()));

    // Brought back in the order they refer to each other, and read as after an editor's save.
    for (auto table = tables.crbegin(); table != tables.crend(); ++table)
        p.t->exec(QStringLiteral("INSERT INTO \"%1\" SELECT * FROM \"kept_%1\"").arg(*table));
    reopenAll(*p.m);
    w->recordEditorClosed();
    w->DBGrid2CellClick();
    cars->ToolButton7Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    cars = p.browser(carTag);
    QVERIFY(cars);
    const std::tuple<QWidget*, QAbstractButton*, Command, QString> controls[] = {
        {cars, cars->ToolButton3, Command::Change, "Изменить"},
        {cars, cars->ToolButton5, Command::Delete, "Удалить"},
        {w, w->ToolButton1, Command::Add, w->ToolButton1->accessibleName()},
        {w, w->ToolButton3, Command::Change, w->ToolButton3->accessibleName()},
        {w, w->ToolButton5, Command::Delete, w->ToolButton5->accessibleName()},
        {w, w->ToolButton8, Command::Add, w->ToolButton8->accessibleName()},
        {w, w->ToolButton10, Command::Change, w->ToolButton10->accessibleName()},
        {w, w->ToolButton12, Command::Delete, w->ToolButton12->accessibleName()},
    };
    for (const auto& [window, button, command, hint] : controls) {
        QVERIFY2(button->isVisibleTo(window), qPrintable(button->objectName()));
        QVERIFY2(stateOf(button) == expectedState(as, command, hint),
                 qPrintable(window->windowTitle() + " " + button->objectName() + ": " + stateOf(button)));
    }
}

// Insert and Enter in a grid run its Add and Change only when they are enabled.
void tst_Rights::keysDoNotRunARefusedCommand()
{
    Program p;
    QVERIFY(p.start(Login::Reader));
    TForm3* colours = p.browser(colourTag);
    QVERIFY(colours);
    TForm8* w = p.policies();
    for (TDBGrid* grid : {colours->DBGrid1, w->DBGrid2, w->DBGrid1}) {
        for (Qt::Key key : {Qt::Key_Insert, Qt::Key_Return}) {
            const bool opened = withModal([&] { QTest::keyClick(grid, key); }, [](QWidget*) {});
            QVERIFY2(!opened, qPrintable(grid->objectName()));
        }
    }
    QVERIFY(p.shown.isEmpty());
}

// The tooltip comes up over the disabled button as over any other.
void tst_Rights::disabledControlShowsWhy()
{
    Program p;
    QVERIFY(p.start(Login::Clerk));
    TForm3* colours = p.browser(colourTag);
    QVERIFY(colours);
    QToolButton* button = colours->ToolButton5;
    QVERIFY(!button->isEnabled());
    const QPoint at = button->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
    QApplication::sendEvent(button, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Нет прав на удаление"));
    QCOMPARE(button->accessibleDescription(), QStringLiteral("Нет прав на удаление"));
}

// Runs a command as the clerk does, through its window's button and, for an
// add or a change, the editor it opens: a colour named "Лазурный", a case of
// 03.02.2014. The colour changed or deleted is "Ааа", first in its list.
// `beforeClick` runs once all is ready, just before the button is pressed.
void runCommand(Program& p, const QString& command, const std::function<void()>& beforeClick = {})
{
    p.t->exec(QStringLiteral("INSERT INTO \"Cvet\" (\"NameC\") VALUES ('Ааа')"));
    // A policy may go once its cases have gone.
    if (command == "delete policy")
        p.t->exec(QStringLiteral("DELETE FROM \"StrahovoyS\""));
    reopenAll(*p.m);
    const bool colour = command.endsWith("colour");
    TForm3* b = colour ? p.browser(colourTag) : nullptr;
    TForm8* w = colour ? nullptr : p.policies();
    QVERIFY(b || w);
    if (b)
        QCOMPARE(p.m->ADOCvet.fieldByName("NameC").asString(), QString("Ааа"));
    const QVariant caseType = p.reg.keys["tipss"];
    const std::pair<const char*, QToolButton*> buttons[] = {
        {"add colour", b ? b->ToolButton1 : nullptr},   {"change colour", b ? b->ToolButton3 : nullptr},
        {"delete colour", b ? b->ToolButton5 : nullptr}, {"add case", w ? w->ToolButton8 : nullptr},
        {"change case", w ? w->ToolButton10 : nullptr},  {"delete case", w ? w->ToolButton12 : nullptr},
        {"delete policy", w ? w->ToolButton5 : nullptr},
    };
    QToolButton* button = nullptr;
    for (const auto& [name, control] : buttons)
        if (command == QLatin1String(name))
            button = control;
    QVERIFY2(button && button->isEnabled(), qPrintable(command));
    if (beforeClick)
        beforeClick();
    if (command.startsWith("delete")) {
        const AnsweredQuestions yes;
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    QVERIFY(withModal([&] { QTest::mouseClick(button, Qt::LeftButton); }, [&](QWidget* m) {
        QPushButton* save = nullptr;
        if (auto* e = qobject_cast<TAddTable*>(m)) {
            e->Edit1->setText(QStringLiteral("Лазурный"));
            save = e->Button1;
        } else if (auto* e = qobject_cast<TForm9*>(m)) {
            e->DBLookupComboBox1->setKeyValue(caseType);
            e->DateTimePicker1->setDate(QDate(2014, 2, 3));
            save = e->Button1;
        }
        QVERIFY(save && save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }));
}

// What the login may do, done through the windows' buttons, with the
// database looked at afterwards.
void tst_Rights::allowedCommandsWork_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("after");
    const QString colours = QStringLiteral(
        "SELECT coalesce(string_agg(\"NameC\", ',' ORDER BY \"NameC\"), '') FROM \"Cvet\" "
        "WHERE \"NameC\" IN ('Ааа', 'Лазурный')");
    // All cases, and those of the new date.
    const QString cases = QStringLiteral(
        "SELECT count(*) || ':' || count(*) FILTER (WHERE \"DataSS\" = '2014-02-03') FROM \"StrahovoyS\"");
    const QString policies = QStringLiteral("SELECT count(*) FROM \"Strahovka\"");
    const QString added = formtexts::written(EditMode::Add), changed = formtexts::written(EditMode::Change),
                  deleted = formtexts::deleted();
    QTest::newRow("clerk adds a colour") << int(Login::Clerk) << "add colour" << added << colours << "Ааа,Лазурный";
    QTest::newRow("clerk changes a colour") << int(Login::Clerk) << "change colour" << changed << colours << "Лазурный";
    QTest::newRow("clerk adds a case") << int(Login::Clerk) << "add case" << added << cases << "2:1";
    QTest::newRow("clerk changes a case") << int(Login::Clerk) << "change case" << changed << cases << "1:1";
    QTest::newRow("supervisor adds a colour") << int(Login::Supervisor) << "add colour" << added << colours
                                              << "Ааа,Лазурный";
    QTest::newRow("supervisor deletes a colour") << int(Login::Supervisor) << "delete colour" << deleted << colours << "";
    QTest::newRow("supervisor deletes a case") << int(Login::Supervisor) << "delete case" << deleted << cases << "0:0";
    QTest::newRow("supervisor deletes a policy") << int(Login::Supervisor) << "delete policy" << deleted << policies
                                                 << "0";
}

void tst_Rights::allowedCommandsWork()
{
    QFETCH(int, login);
    QFETCH(QString, command);
    QFETCH(QString, said);
    QFETCH(QString, query);
    QFETCH(QString, after);
    Program p;
    QVERIFY(p.start(Login(login)));
    runCommand(p, command);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(p.shown.value(0) == (Shown{said, QString()}), qPrintable(p.shown.value(0).text + " / " + p.shown.value(0).detail));
    QCOMPARE(p.t->scalar(query), after);
}

// The server still decides: a right taken away after the start, while the
// control is still enabled, gives the command's own refusal with "нет прав"
// behind it, and nothing is written.
void tst_Rights::rightTakenAfterStart_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("add") << "add colour" << "InsEdit_Cvet" << formtexts::refusedAdd();
    QTest::newRow("change") << "change colour" << "InsEdit_Cvet" << formtexts::refused();
    QTest::newRow("delete") << "delete colour" << "Del_Cvet" << formtexts::refusedDelete();
    QTest::newRow("add case") << "add case" << "InsEdit_StrahovoyS" << formtexts::refused();
    QTest::newRow("delete case") << "delete case" << "Del_StrahovoyS" << formtexts::refused();
    QTest::newRow("delete policy") << "delete policy" << "Del_Strahovka" << formtexts::refusedDelete();
}

void tst_Rights::rightTakenAfterStart()
{
    QFETCH(QString, command);
    QFETCH(QString, procedure);
    QFETCH(QString, refusal);
    Program p;
    QVERIFY(p.start(Login::Supervisor));
    // Taken after the start: the windows still show the rights read then.
    revoke(*p.t, procedure.toLatin1().constData());
    const QString everything = QStringLiteral(
        "SELECT string_agg(x, ',' ORDER BY x) FROM (SELECT \"ID_C\" || ':' || \"NameC\" AS x FROM \"Cvet\" "
        "UNION ALL SELECT \"ID_SS\" || ':' || \"DataSS\" FROM \"StrahovoyS\" UNION ALL SELECT \"ID_S\" FROM \"Strahovka\") r");
    QString before;
    runCommand(p, command, [&] { before = p.t->scalar(everything); });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(p.shown.value(0) == (Shown{refusal, QStringLiteral("нет прав")}),
             qPrintable(p.shown.value(0).text + " / " + p.shown.value(0).detail));
    QCOMPARE(p.t->scalar(everything), before);
    QVERIFY(!p.m->ADOAvto.inTransaction());
}

// A file the clerk may not write opens for reading as before: no command is
// disabled, and a save is refused with the read-only sentence.
void tst_Rights::readOnlyFileRefusesAsBefore()
{
    Program p;
    QVERIFY(p.start(Login::ReadOnlyFile));
    TForm3* b = p.browser(colourTag);
    QVERIFY(b);
    QVERIFY(b->ToolButton1->isEnabled());
    QVERIFY(withModal([&] { QTest::mouseClick(b->ToolButton1, Qt::LeftButton); }, [](QWidget* m) {
        auto* e = qobject_cast<TAddTable*>(m);
        QVERIFY(e);
        e->Edit1->setText(QStringLiteral("Лазурный"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    }));
    QVERIFY(!p.shown.isEmpty());
    QCOMPARE(p.shown.first(), (Shown{formtexts::refusedAdd(), reasonText(db::DbError(QString(), db::Reason::ReadOnly))}));
}

// A login in none of the roles may read nothing either: the program does not
// get as far as a window, and says why.
void tst_Rights::loginInNoRoleDoesNotStart()
{
    if (!TestDb::postgresAvailable())
        QSKIP("no PostgreSQL server");
    TestDb t(TestDb::Backend::Postgres);
    { TestModule owner(t, Datasets::Closed); }
    TestLogins logins;
    try {
        TestModule m(logins.as(t, logins.make(QString())), Datasets::Closed);
        QFAIL("the data module connected");
    } catch (const db::DbError& e) {
        QCOMPARE(e.reason(), db::Reason::NoRight);
        const QString said = errorReport(e).text;
        QVERIFY2(said.endsWith(QStringLiteral(": нет прав.")), qPrintable(said));
    }
}

void tst_Rights::statusLineNamesTheRegistry_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("after");   // what follows the place: the role, or that the file is read only
    QTest::newRow("reader") << int(Login::Reader) << " (чтение)";
    QTest::newRow("clerk") << int(Login::Clerk) << " (сотрудник)";
    QTest::newRow("supervisor") << int(Login::Supervisor) << " (старший)";
    QTest::newRow("owner") << int(Login::Owner) << " (владелец)";
    QTest::newRow("SQLite file") << int(Login::SqliteFile) << "";
    QTest::newRow("read-only SQLite file") << int(Login::ReadOnlyFile) << " — только чтение";
}

// The registry stays named in the status line beside its notes: the file's
// path, or the server's database, host (a local socket as localhost) and
// port, and the login with its role. The caption stays as it was.
void tst_Rights::statusLineNamesTheRegistry()
{
    QFETCH(int, login);
    QFETCH(QString, after);
    Program p;
    QVERIFY(p.start(Login(login)));
    QString place;
    if (p.settings.backend == db::ConnectionSettings::Backend::Sqlite) {
        place = QFileInfo(p.settings.sqlitePath).absoluteFilePath();
    } else {
        const db::ConnInfo info = db::ConnInfo::parse(p.settings.conninfo);
        const QString host = info.value("host");
        const passwd* me = getpwuid(getuid());
        const QString user = info.value("user").isEmpty() && me ? QString::fromLocal8Bit(me->pw_name)
                                                                 : info.value("user");
        place = QStringLiteral("%1 на %2:%3, вход %4")
                    .arg(info.value("dbname"), host.startsWith(u'/') ? QStringLiteral("localhost") : host,
                         info.value("port"), user);
    }
    const auto* note = p.main->findChild<QLabel*>("RegistryNote");
    QVERIFY(note);
    QVERIFY(note->isVisible());
    QVERIFY(p.main->statusBar()->isVisible());
    QCOMPARE(note->text(), QStringLiteral("Реестр: ") + place + after);
    QCOMPARE(note->accessibleName(), note->text());
    QCOMPARE(p.main->windowTitle(), QStringLiteral("Form1"));
}

// "Загрузить из Excel…" of every browser follows the right to add, as
// Добавить does, and a registry opened for reading loads nothing; a login
// that may add loads a sheet of owners.
void tst_Rights::loadFollowsTheRight()
{
    QFETCH(int, login);
    const Login as = Login(login);
    Program p;
    QVERIFY(p.start(as));
    const bool mayLoad = allowed(as, Command::Add) && as != Login::ReadOnlyFile;
    const QString expected = mayLoad ? "enabled" : "disabled";
    for (int tag = 1; tag < policyTag; ++tag) {
        const CatalogueRow* row = catalogueRow(tag);
        if (!row || !row->dataSource)
            continue;
        TForm3* form = p.browser(tag);
        QVERIFY(form);
        QCOMPARE(loadEntryState(form->DBGrid1), expected);
    }
    if (!mayLoad)
        return;
    TForm3* owners = p.browser(2);
    const int before = p.t->scalar("SELECT count(*) FROM \"Avtovladelec\"").toInt();
    loading::setSheetOpener([](QWidget*) {
        return FakeSheet::of({{"ФИО", "Адрес", "Телефон", "Дата регистрации", "Дата выдачи ВУ", "Категория ВУ"},
                              {"Петров П. П.", "Москва", "1", "01.02.2013", "03.04.2010", "B"}});
    });
    const bool shown = withModal([owners] { owners->DBGrid1->loadListAction()->trigger(); },
                                 [](QWidget* w) {
                                     if (auto* window = qobject_cast<TLoadList*>(w))
                                         window->LoadButton->click();
                                 });
    loading::setSheetOpener({});
    QVERIFY(shown);
    QCOMPARE(p.t->scalar("SELECT count(*) FROM \"Avtovladelec\"").toInt(), before + 1);
    QCOMPARE(p.shown.last().text, QStringLiteral("Загружено записей: 1"));
}

QTEST_MAIN(tst_Rights)
#include "tst_rights.moc"
