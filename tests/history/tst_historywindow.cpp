// "История записи…" of the real grids: on every grid's context menu, and the
// window it opens for the current record after adds, changes and deletes
// through the program's own windows, on each backend.
#include "catalogue.h"
#include "dataset.h"
#include "datasource.h"
#include "dbgrid.h"
#include "editorfixture.h"
#include "policyfixture.h"
#include "programwindows.h"
#include "recordhistory.h"
#include "session.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"
#include "trecordhistory.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

namespace {

struct MenuItem {
    QString text;
    bool enabled;
};

// Opens the grid's context menu on its current cell with the mouse, reads
// its items and chooses the one named `choose` (none: the menu is left).
QList<MenuItem> contextMenu(TDBGrid* grid, const QString& choose = QString())
{
    QList<MenuItem> items;
    QTimer::singleShot(0, qApp, [&items, choose] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items << MenuItem{a->text(), a->isEnabled()};
            if (a->text() == choose)
                chosen = a;
        }
        if (chosen && chosen->isEnabled()) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    const QRect cell = grid->visualRect(grid->currentIndex());
    const QPoint at = cell.isValid() ? cell.center() : QPoint(5, 5);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);
    return items;
}

QList<TRecordHistory*> historyWindows(TForm1& main)
{
    return main.findChildren<TRecordHistory*>();
}

TRecordHistory* historyOf(TDBGrid* grid)
{
    contextMenu(grid, QStringLiteral("История записи…"));
    auto* sub = session::mainWindow()->findChild<QMdiArea*>()->activeSubWindow();
    return sub ? qobject_cast<TRecordHistory*>(sub->widget()) : nullptr;
}

// Each line as "who | what | fields".
QStringList lines(const TRecordHistory* w)
{
    QStringList out;
    for (int r = 0; r < w->Grid1->rowCount(); ++r)
        out << w->Grid1->item(r, 1)->text() + " | " + w->Grid1->item(r, 2)->text() + " | "
                + w->Grid1->item(r, 3)->text();
    return out;
}

TDBGrid* gridOf(TForm1& main)
{
    return qobject_cast<TForm3*>(main.mdiArea()->activeSubWindow()->widget())->DBGrid1;
}

TForm3* browserOf(TDBGrid* grid)
{
    return qobject_cast<TForm3*>(grid->parentWidget());
}

void bringForward(TForm1& main, TDBGrid* grid)
{
    main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(browserOf(grid)->parentWidget()));
}

// Saves through the record editor of a tag, in change mode on the table's
// current record, and closes it as the clerk does.
void changeInEditor(int tag, const QStringList& inputs, const Registry& reg)
{
    EditTag = tag;
    TAddTable editor;
    editor.setMode(changeMode);
    editor.show();
    fill(editor, inputs, reg);
    editor.Button1Click();
    editor.close();
}

} // namespace

class tst_HistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void cleanupTestCase() { TDBGrid::setHistoryOpener({}); }
    void init() { f.start(); }
    void cleanup() { f.stop(); }

    void onEveryGrid_data();
    void onEveryGrid();
    void disabledWithoutACurrentRecord();
    void changesOfACar();
    void recordWithoutHistory();
    void failedReadIsReported();

private:
    PolicyFixture f;
    // The name the program's own writes are recorded under.
    QString writer();
};

QString tst_HistoryWindow::writer()
{
    if (f.t->backend() == TestDb::Backend::Postgres)
        return f.t->scalar("SELECT session_user");
    const passwd* user = getpwuid(getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

void tst_HistoryWindow::onEveryGrid_data()
{
    QTest::addColumn<int>("tag");            // 10: the policy window's policies, 11: its cases
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("record");     // the registry's key
    QTest::addColumn<QStringList>("captions");
    // The line of the registry's record as it was added, {tipss} the event type's name.
    QTest::addColumn<QString>("added");

    const QString key = "Ключ";
    QTest::newRow("1 cars") << 1 << "Avtomobil" << "car"
                            << QStringList{key, "Год", "Дата регистрации", "Госномер", "Марка", "Цвет", "ФИО владельца"}
        << "Год: 2012; Дата регистрации: 15.05.2013; Госномер: А123ВС; Марка: Лада; Цвет: Оранжевый; ФИО владельца: Иванов И. И.";
    QTest::newRow("2 owners") << 2 << "Avtovladelec" << "owner"
                              << QStringList{key, "ФИО", "Адрес", "Телефон", "Дата регистрации", "Дата выдачи ВУ",
                                             "Категория ВУ"}
        << "ФИО: Иванов И. И.; Адрес: Тверь; Телефон: 123; Дата регистрации: 10.01.2013; Дата выдачи ВУ: 01.01.2010; Категория ВУ: B";
    QTest::newRow("3 colours") << 3 << "Cvet" << "" << QStringList{key, "Цвет"}
        << "";
    QTest::newRow("5 makes") << 5 << "Marka" << "make" << QStringList{key, "Марка", "Модель"}
        << "Марка: Лада; Модель: Вектор";
    QTest::newRow("6 models") << 6 << "Model" << "model" << QStringList{key, "Модель", "Год", "Тип кузова"}
        << "Модель: Вектор; Год: 2010; Тип кузова: Купе";
    QTest::newRow("7 companies") << 7 << "StrahovayaK" << "company" << QStringList{key, "Название страховой компании"}
        << "Название страховой компании: Надёжная";
    QTest::newRow("8 event types") << 8 << "TipSS" << "" << QStringList{key, "Тип страхового случая"}
        << "";
    QTest::newRow("9 body types") << 9 << "TipK" << "" << QStringList{key, "Тип кузова"}
        << "";
    QTest::newRow("10 policies") << 10 << "Strahovka" << "policy"
                                 << QStringList{key, "Название страховой компании", "Дата страховки", "Госномер"}
        << "Название страховой компании: Надёжная; Дата страховки: 20.05.2013; Госномер: А123ВС";
    QTest::newRow("11 cases") << 11 << "StrahovoyS" << "case"
                              << QStringList{key, "Тип страхового случая", "Дата страхового случая", "Дата страховки"}
        << "Тип страхового случая: {tipss}; Дата страхового случая: 21.05.2013; Дата страховки: 20.05.2013";
}

// Every grid offers the command beside "Сохранить список в Excel…"; it opens
// the window of the grid's current record, its fields titled as the grids
// title them.
void tst_HistoryWindow::onEveryGrid()
{
    QFETCH(int, tag);
    QFETCH(QString, table);
    QFETCH(QString, record);
    QFETCH(QStringList, captions);
    QFETCH(QString, added);
    added.replace("{tipss}", f.t->scalar("SELECT \"NameTSS\" FROM \"TipSS\" WHERE \"ID_TSS\" = "
                                         + f.reg.keys["tipss"].toString()));
    f.showMain();
    TDBGrid* grid = nullptr;
    if (tag >= 10) {
        TForm8* w = f.openWindow();
        grid = tag == 10 ? w->DBGrid2 : w->DBGrid1;
    } else {
        mainMenuItem(QString::fromLatin1(catalogueRow(tag)->menuItem))->trigger();
        grid = gridOf(*f.main);
    }
    db::Dataset& rows = *grid->dataSource()->dataSet();
    QVERIFY(rows.recordCount() > 0);
    const QString key = rows.fields().front()->asString();
    if (!record.isEmpty())
        QCOMPARE(key, f.reg.keys[record].toString());

    const QList<MenuItem> items = contextMenu(grid);
    QStringList texts;
    for (const MenuItem& i : items)
        texts << i.text;
    // Every grid's menu, the filters' entries after the printed list; with no
    // filter yet there is none to take off. A browser's grid and the policy
    // list end with the load of a sheet into their table; the cases load nothing.
    QStringList expected{"Сохранить список в Excel…", "История записи…", "Печать списка…",
                         "Отбор по значению", "Снять отбор", "Строка отбора"};
    if (tag <= 10)
        expected << "Загрузить из Excel…";
    QCOMPARE(texts, expected);
    QVERIFY(items[1].enabled);
    QVERIFY(items[3].enabled);
    QVERIFY(!items[4].enabled);
    QVERIFY(items[5].enabled);
    if (tag <= 10)
        QVERIFY(items[6].enabled);

    TRecordHistory* w = historyOf(grid);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("История записи"));
    QCOMPARE(w->table(), table);
    QCOMPARE(w->key(), key);
    QVERIFY(w->isVisible());
    QCOMPARE(w->Grid1->horizontalHeaderItem(0)->text(), QStringLiteral("Когда"));
    QStringList titled;
    for (const HistoryColumn& c :
         recordhistory::columnsOf(schema::table(table.toLatin1().constData()), rows, DataModule2->tableDatasets()))
        titled << c.caption;
    QCOMPARE(titled, captions);
    if (!added.isEmpty())
        QCOMPARE(lines(w).value(lines(w).size() - 1), writer() + " | добавлено | " + added);
}

// A grid without rows has no current record to tell of.
void tst_HistoryWindow::disabledWithoutACurrentRecord()
{
    f.addPolicy("01.06.2014");
    f.showMain();
    TForm8* w = f.openWindow();
    const int bare = w->DBGrid2->dataSource()->dataSet()->fieldByName("DataS").stringAt(0) == "01.06.2014" ? 0 : 1;
    PolicyFixture::clickRow(w->DBGrid2, bare);
    QCOMPARE(PolicyFixture::rows(w->DBGrid1), 0);
    const QList<MenuItem> items = contextMenu(w->DBGrid1, QStringLiteral("История записи…"));
    QCOMPARE(items.value(1).text, QStringLiteral("История записи…"));
    QVERIFY(!items[1].enabled);
    QVERIFY(historyWindows(*f.main).isEmpty());
    QVERIFY(contextMenu(w->DBGrid2).value(1).enabled);
}

// A car added, changed twice in the editor and once by another tool, and its
// old colour deleted: newest first, with the lookups' names for the keys and
// the deleted colour's key as it is. Asking again for the same car shows the
// same window read anew; another record gets a window of its own.
void tst_HistoryWindow::changesOfACar()
{
    callProc(*f.m, "SPInsEdit_Avtovladelec",
             {{"@ID_AV", ""}, {"@FIO", "Петров П. П."}, {"@Adres", "Клин"}, {"@Telefon", "456"},
              {"@DataR", "02.02.2012"}, {"@DataVU", "03.03.2003"}, {"@KatVU", "C"}});
    f.reg.keys["owner2"] = f.t->scalar("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров П. П.'");
    callProc(*f.m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Янтарный"}});
    f.reg.keys["amber"] = f.t->scalar("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Янтарный'");
    f.showMain();
    TDataModule2& m = *f.m;
    // The car browser open, its editor's close reads the cars anew.
    f.main->Grafik1Click();
    TDBGrid* cars = gridOf(*f.main);
    QVERIFY(moveTo(m.ADOAvtomobil, "ID_AM", f.reg.keys["car"]));
    changeInEditor(1, {"Edit3=В456ОР"}, f.reg);
    QVERIFY(moveTo(m.ADOAvtomobil, "ID_AM", f.reg.keys["car"]));
    changeInEditor(1, {"DBLookupComboBox5={amber}", "DBLookupComboBox6={owner2}"}, f.reg);
    QCOMPARE(f.messages, (QStringList{"Данные изменены", "Данные изменены"}));
    // The car's old colour, deleted from its browser.
    f.main->N5Click();
    QVERIFY(moveTo(m.ADOCvet, "ID_C", f.reg.keys["colour"]));
    const AnsweredQuestions yes;
    qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget())->ToolButton5->click();
    QCOMPARE(f.messages.last(), QStringLiteral("Данные удалены"));

    bringForward(*f.main, cars);
    QVERIFY(moveTo(m.ADOAvtomobil, "ID_AM", f.reg.keys["car"]));
    TRecordHistory* w = historyOf(cars);
    QVERIFY(w);
    const QString me = writer();
    QVERIFY(!me.isEmpty());
    const QString orange = f.reg.keys["colour"].toString();
    const QStringList expected{
        me + " | изменено | Цвет: " + orange + " → Янтарный; ФИО владельца: Иванов И. И. → Петров П. П.",
        me + " | изменено | Госномер: А123ВС → В456ОР",
        me + " | добавлено | Год: 2012; Дата регистрации: 15.05.2013; Госномер: А123ВС; Марка: Лада; Цвет: " + orange
            + "; ФИО владельца: Иванов И. И.",
    };
    QCOMPARE(lines(w), expected);
    QVERIFY(w->Grid1->isVisible());
    QVERIFY(!w->Label2->isVisible());
    QCOMPARE(w->Label1->text(), QStringLiteral("2012, 15.05.2013, В456ОР, Лада, Петров П. П., Янтарный"));
    // The time of each change, as the server kept it.
    for (int r = 0; r < w->Grid1->rowCount(); ++r) {
        const QDateTime at = QDateTime::fromString(w->Grid1->item(r, 0)->text(), "dd.MM.yyyy hh:mm:ss");
        QVERIFY2(at.isValid() && qAbs(at.secsTo(QDateTime::currentDateTime())) < 600,
                 qPrintable(w->Grid1->item(r, 0)->text()));
    }

    // Another tool's change, then the same car asked for again.
    f.t->exec(QStringLiteral("UPDATE \"Avtomobil\" SET \"God\" = '2013' WHERE \"ID_AM\" = '%1'")
                  .arg(f.reg.keys["car"].toString()));
    const QString other = f.t->backend() == TestDb::Backend::Postgres ? f.t->scalar("SELECT session_user")
                                                                      : QStringLiteral("(неизвестно)");
    bringForward(*f.main, cars);
    QCOMPARE(historyOf(cars), w);
    QCOMPARE(historyWindows(*f.main).size(), 1);
    QCOMPARE(lines(w).value(0), other + " | изменено | Год: 2012 → 2013");
    QCOMPARE(lines(w).mid(1), expected);

    // A record of its own: the new owner's window beside the car's.
    f.main->N4Click();
    QVERIFY(moveTo(m.ADOAvtovladelec, "ID_AV", f.reg.keys["owner2"]));
    TDBGrid* owners = gridOf(*f.main);
    TRecordHistory* owner = historyOf(owners);
    QVERIFY(owner && owner != w);
    QCOMPARE(historyWindows(*f.main).size(), 2);
    QCOMPARE(lines(owner), QStringList{me + " | добавлено | ФИО: Петров П. П.; Адрес: Клин; Телефон: 456; "
                                            "Дата регистрации: 02.02.2012; Дата выдачи ВУ: 03.03.2003; Категория ВУ: C"});

    // The car's first owner, deleted from the same browser: his history
    // stays, the values he had told.
    QVERIFY(moveTo(m.ADOAvtovladelec, "ID_AV", f.reg.keys["owner"]));
    browserOf(owners)->ToolButton5->click();
    QCOMPARE(f.messages.last(), QStringLiteral("Данные удалены"));
    QStringList gone;
    for (const HistoryRow& r : recordhistory::lines(m.ADOAvtovladelec, schema::table("Avtovladelec"),
                                                    f.reg.keys["owner"].toString(), m.tableDatasets()))
        gone << r.who + " | " + r.what + " | " + r.fields.join("; ");
    const QString ivanov = "ФИО: Иванов И. И.; Адрес: Тверь; Телефон: 123; Дата регистрации: 10.01.2013; "
                           "Дата выдачи ВУ: 01.01.2010; Категория ВУ: B";
    QCOMPARE(gone, (QStringList{me + " | удалено | " + ivanov, me + " | добавлено | " + ivanov}));
}

// A record nothing was recorded of says so.
void tst_HistoryWindow::recordWithoutHistory()
{
    f.t->exec("DELETE FROM avto_history");
    f.showMain();
    f.main->N5Click();
    TRecordHistory* w = historyOf(gridOf(*f.main));
    QVERIFY(w);
    QVERIFY(!w->Grid1->isVisible());
    QVERIFY(w->Label2->isVisible());
    QCOMPARE(w->Label2->text(), QStringLiteral("Изменений этой записи не записано."));
    QCOMPARE(f.errors, QStringList{});
}

// A history that cannot be read is the error report, and leaves no window.
void tst_HistoryWindow::failedReadIsReported()
{
    f.t->exec("ALTER TABLE avto_history RENAME TO avto_history_gone");
    f.showMain();
    f.main->N5Click();
    contextMenu(gridOf(*f.main), QStringLiteral("История записи…"));
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(historyWindows(*f.main).isEmpty());
}

QTEST_MAIN(tst_HistoryWindow)
#include "tst_historywindow.moc"
