// Every command reached with the keyboard alone: F10 and the arrows walk the
// menu bar, Tab reaches each tool button of the browsers and of the policy
// window, and Space or Enter presses it.
#include "dbgrid.h"
#include "messages.h"
#include "programwindows.h"
#include "registry.h"
#include "session.h"
#include "shownmessages.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The widget that keys go to: an open menu, else the focused widget.
QWidget* keyTarget()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup;
    return QApplication::focusWidget();
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = keyTarget();
    QVERIFY(target);
    QTest::keyClick(target, key, modifiers);
}

// A key as the window system delivers it to the main window: Qt hands it to
// an open menu, else to the focused widget.
void pressOn(QWidget* window, Qt::Key key)
{
    QTest::keyClick(window->windowHandle(), key);
}

// Closes the next modal window as soon as it shows, noting its caption.
class ModalCloser {
public:
    ModalCloser()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                caption = modal->windowTitle();
                timer.stop();
                modal->close();
            }
        });
        timer.start();
    }
    QString caption;

private:
    QTimer timer;
};

TForm3* browser(const QString& caption)
{
    for (TForm3* form : session::mainWindow()->findChildren<TForm3*>())
        if (form->windowTitle() == caption)
            return form;
    return nullptr;
}

} // namespace

class tst_Keyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();
    void f10WalksTheMenu_data();
    void f10WalksTheMenu();
    void tabReachesBrowserButtons();
    void browserButtonsPress_data();
    void browserButtonsPress();
    void tabReachesPolicyButtons();
    void topLevelCommandByKeyboard_data();
    void topLevelCommandByKeyboard();
    void escapeLeavesMenuBar_data();
    void escapeLeavesMenuBar();

private:
    void openMainWindow();
    // A registry, and the colours' browser open with the focus in its grid.
    TForm3* workInColourGrid();
    std::unique_ptr<TestDb> db;
    TestModule module;
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

void tst_Keyboard::init()
{
    db = std::make_unique<TestDb>(TestDb::currentBackend());
    module.open(*db, Datasets::Closed);
    form = std::make_unique<TForm1>();
    form->show();
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    messages.clear();
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_Keyboard::cleanup()
{
    setMessageSink({});
    form.reset();
    module.reset();
    db.reset();
}

void tst_Keyboard::f10WalksTheMenu_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("outcome");

    const int right = Qt::Key_Right, left = Qt::Key_Left, down = Qt::Key_Down, enter = Qt::Key_Return;
    QTest::newRow("Таблицы, Цвет") << QList<int>{right, down, down, enter} << "browser Цвет";
    QTest::newRow("Таблицы, Тип кузова by Up") << QList<int>{right, Qt::Key_Up, enter} << "browser Тип кузова";
    QTest::newRow("Страховой случай") << QList<int>{right, right, enter} << "policies";
    QTest::newRow("Отчеты, Первый") << QList<int>{left, left, enter} << "modal Отчет 1";
    QTest::newRow("Отчеты, Второй") << QList<int>{left, left, down, enter} << "modal Отчет 2";
    QTest::newRow("О программе") << QList<int>{left, enter} << "modal О программе";
    QTest::newRow("Файл, Закрыть") << QList<int>{down, enter} << "closed";
}

void tst_Keyboard::f10WalksTheMenu()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, outcome);
    ModalCloser closer;

    QTest::keyClick(form.get(), Qt::Key_F10);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(form->menuBar()->activeAction()->objectName(), QStringLiteral("N1"));
    for (int key : keys)
        press(Qt::Key(key));

    if (outcome.startsWith("browser ")) {
        QTRY_VERIFY(browser(outcome.mid(8)));
    } else if (outcome == "policies") {
        QTRY_VERIFY(OpenFlags[9]);
    } else if (outcome.startsWith("modal ")) {
        QTRY_COMPARE(closer.caption, outcome.mid(6));
    } else {
        QTRY_VERIFY(!form->isVisible());
    }
    QVERIFY(!QApplication::activePopupWidget());
    // Every caption is as it was: no accelerator was added to any.
    QList<QAction*> items = form->menuBar()->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        QVERIFY2(!items[i]->text().contains(u'&'), qPrintable(items[i]->text()));
        if (items[i]->menu())
            items += items[i]->menu()->actions();
    }
    QCOMPARE(items.size(), 16);
}

void tst_Keyboard::tabReachesBrowserButtons()
{
    form->N5Click();
    TForm3* colours = browser("Цвет");
    QVERIFY(colours);
    colours->DBGrid1->setFocus();
    QTRY_VERIFY(colours->DBGrid1->hasFocus());
    QAbstractItemModel* cells = colours->DBGrid1->model();

    // Tab walks the grid's cells and leaves it after the last one.
    colours->DBGrid1->setCurrentIndex(cells->index(cells->rowCount() - 1, cells->columnCount() - 1));
    const QList<QToolButton*> buttons = {colours->ToolButton1, colours->ToolButton3, colours->ToolButton5,
                                         colours->ToolButton7};
    for (QToolButton* button : buttons) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button);
        QVERIFY(!button->toolTip().isEmpty());
    }
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), colours->DBGrid1);

    // Backwards from the first cell: the commands from the last.
    colours->DBGrid1->setCurrentIndex(cells->index(0, 0));
    for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), buttons[i]);
    }
}

void tst_Keyboard::browserButtonsPress_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("outcome");

    for (int key : {int(Qt::Key_Space), int(Qt::Key_Return)}) {
        const char* name = key == Qt::Key_Space ? "Space" : "Enter";
        QTest::addRow("add by %s", name) << "ToolButton1" << key << "modal Добавление данных";
        QTest::addRow("change by %s", name) << "ToolButton3" << key << "modal Изменение данных";
        QTest::addRow("delete by %s", name) << "ToolButton5" << key << "message Данные удалены";
        QTest::addRow("close by %s", name) << "ToolButton7" << key << "closed";
    }
}

void tst_Keyboard::browserButtonsPress()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(QString, outcome);
    form->N5Click();
    TForm3* colours = browser("Цвет");
    QVERIFY(colours);
    const int before = module->ADOCvet.recordCount();
    auto* pressed = colours->findChild<QToolButton*>(button);
    QVERIFY(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pressed->hasFocus());
    ModalCloser closer;
    const AnsweredQuestions yes;

    press(Qt::Key(key));

    if (outcome.startsWith("modal ")) {
        QTRY_COMPARE(closer.caption, outcome.mid(6));
    } else if (outcome.startsWith("message ")) {
        QTRY_COMPARE(messages, QStringList{outcome.mid(8)});
        QCOMPARE(module->ADOCvet.recordCount(), before - 1);
    } else {
        QTRY_VERIFY(!OpenFlags[2]);
        QTRY_VERIFY(!browser("Цвет"));
    }
}

// The policy window's buttons in their places, each reached by Tab in
// turn, the upper bar's before the policies, the lower bar's before the cases.
void tst_Keyboard::tabReachesPolicyButtons()
{
    makeRegistry(*module, *db);
    for (db::TableDataset* d : module->tableDatasets())
        reopen(*d);
    form->N12Click();
    auto* policies = policyWindow();
    QVERIFY(policies);
    policies->ToolButton1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(policies->ToolButton1->hasFocus());

    QList<QWidget*> expected;
    for (QWidget* w : QList<QWidget*>{policies->ToolButton3, policies->ToolButton5, policies->ToolButton7,
                                      policies->DBGrid2, policies->ToolButton8, policies->ToolButton10,
                                      policies->ToolButton12, policies->DBGrid1})
        if (w->isVisible())
            expected << w;
    QCOMPARE(expected.size(), 8);
    for (QWidget* w : expected) {
        // Tab leaves a grid after its last cell.
        if (auto* grid = qobject_cast<TDBGrid*>(QApplication::focusWidget()))
            grid->setCurrentIndex(grid->model()->index(grid->model()->rowCount() - 1,
                                                       grid->model()->columnCount() - 1));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w);
    }

    // Space on the close button closes the window.
    policies->ToolButton7->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    QTRY_VERIFY(!OpenFlags[9]);
}

TForm3* tst_Keyboard::workInColourGrid()
{
    makeRegistry(*module, *db);
    for (db::TableDataset* d : module->tableDatasets())
        reopen(*d);
    form->N5Click();
    TForm3* colours = browser("Цвет");
    if (colours) {
        colours->DBGrid1->setFocus();
        QTest::qWaitFor([&] { return colours->DBGrid1->hasFocus(); });
    }
    return colours;
}

void tst_Keyboard::topLevelCommandByKeyboard_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("outcome");
    const int right = Qt::Key_Right, left = Qt::Key_Left;
    QTest::newRow("Страховой случай by Return") << QList<int>{right, right, Qt::Key_Return} << "policies";
    QTest::newRow("Страховой случай by Enter") << QList<int>{right, right, Qt::Key_Enter} << "policies";
    QTest::newRow("Страховой случай by Space") << QList<int>{right, right, Qt::Key_Space} << "policies";
    // The arrows stay in the menu bar and leave the grid behind where it was.
    QTest::newRow("Страховой случай after Down")
        << QList<int>{right, right, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "policies";
    QTest::newRow("О программе by Return") << QList<int>{left, Qt::Key_Return} << "modal О программе";
    QTest::newRow("there and back") << QList<int>{right, right, right, left, Qt::Key_Space} << "policies";
}

// The grid of an open browser has the focus, as when a clerk works in it.
void tst_Keyboard::topLevelCommandByKeyboard()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, outcome);
    TForm3* colours = workInColourGrid();
    QVERIFY(colours && colours->DBGrid1->hasFocus());
    const int row = module->ADOCvet.recNo();

    for (int round = 0; round < 2; ++round) {
        ModalCloser closer;
        pressOn(form.get(), Qt::Key_F10);
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(form->menuBar()->activeAction()->objectName(), QStringLiteral("N1"));
        for (int key : keys)
            pressOn(form.get(), Qt::Key(key));
        if (outcome == "policies") {
            QTRY_VERIFY(OpenFlags[9]);
            policyWindow()->ToolButton7->click();
            QTRY_VERIFY(!OpenFlags[9]);
        } else {
            QTRY_COMPARE(closer.caption, outcome.mid(6));
            // The window manager's part when a dialog closes. The window's
            // handle may be active while the application still names the
            // dialog its active window, and a key then finds no shortcut.
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            QTRY_COMPARE(QApplication::activeWindow(), form.get());
        }
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(!form->menuBar()->activeAction());
        QCOMPARE(module->ADOCvet.recNo(), row);
        // F10 works again.
    }
}

void tst_Keyboard::escapeLeavesMenuBar_data()
{
    QTest::addColumn<QList<int>>("keys");
    const int right = Qt::Key_Right, escape = Qt::Key_Escape;
    QTest::newRow("on Страховой случай") << QList<int>{right, right, escape};
    QTest::newRow("on О программе") << QList<int>{Qt::Key_Left, escape};
    // The first Escape closes the open menu, the second leaves the bar.
    QTest::newRow("in Файл") << QList<int>{escape, escape};
    QTest::newRow("in Таблицы") << QList<int>{right, Qt::Key_Down, escape, escape};
}

void tst_Keyboard::escapeLeavesMenuBar()
{
    QFETCH(QList<int>, keys);
    TForm3* colours = workInColourGrid();
    QVERIFY(colours && colours->DBGrid1->hasFocus());
    QVERIFY(module->ADOCvet.recordCount() > 1);
    module->ADOCvet.setRecNo(0);

    pressOn(form.get(), Qt::Key_F10);
    for (int key : keys)
        pressOn(form.get(), Qt::Key(key));
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(!form->menuBar()->activeAction());
    QTRY_COMPARE(QApplication::focusWidget(), colours->DBGrid1);
    // The keys go to the grid again.
    pressOn(form.get(), Qt::Key_Down);
    QCOMPARE(module->ADOCvet.recNo(), 1);
    QVERIFY(!OpenFlags[9]);

    // And F10 opens the menu bar again.
    pressOn(form.get(), Qt::Key_F10);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QCOMPARE(form->menuBar()->activeAction()->objectName(), QStringLiteral("N1"));
    pressOn(form.get(), Qt::Key_Escape);
    pressOn(form.get(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), colours->DBGrid1);
}

QTEST_MAIN(tst_Keyboard)
#include "tst_keyboard.moc"
