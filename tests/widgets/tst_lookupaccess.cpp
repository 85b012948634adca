// The lookup box as assistive technology sees it: its open list is the box's
// accessible list, the entries lie where they are drawn, and the highlighted
// entry takes the focus as the arrows move it.
#include "dblookupcombobox.h"
#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QAccessible>
#include <QListView>
#include <QTest>
#include <QVBoxLayout>

namespace {

// What the update handler saw: the object and the entry of each focus event,
// and the entries added to the selection.
struct EventSeen {
    QObject* object;
    int child;
};
QList<EventSeen>& focusEvents()
{
    static QList<EventSeen> seen;
    return seen;
}
QList<EventSeen>& selectionEvents()
{
    static QList<EventSeen> seen;
    return seen;
}

void recordEvent(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus)
        focusEvents().append({event->object(), event->child()});
    else if (event->type() == QAccessible::SelectionAdd)
        selectionEvents().append({event->object(), event->child()});
}

// The box's accessible child that is a list.
QAccessibleInterface* accessibleList(QAccessibleInterface* box)
{
    for (int i = 0; i < box->childCount(); ++i)
        if (QAccessibleInterface* c = box->child(i); c && c->role() == QAccessible::List)
            return c;
    return nullptr;
}

// The box in a window of its own, bound to the colours, with one chosen.
struct LookupWindow {
    QWidget window;
    TDBLookupComboBox* lookup;
    explicit LookupWindow(TDataModule2& module, int chosenRow)
    {
        auto* layout = new QVBoxLayout(&window);
        lookup = new TDBLookupComboBox(&window);
        lookup->setAccessibleName(QStringLiteral("Цвет"));
        layout->addWidget(lookup);
        layout->addStretch();
        lookup->setListSource(&module.DSCvet);
        lookup->setKeyField("ID_C");
        lookup->setListField("NameC");
        lookup->setKeyValue(module.ADOCvet.fieldByName("ID_C").integerAt(chosenRow));
        window.setGeometry(200, 150, 240, 320);
        window.show();
        window.activateWindow();
    }
};

// Each entry's place on the screen lies inside the shown drop-down.
void verifyEntriesOnScreen(QAccessibleInterface* list, QListView* shown, int from, int to)
{
    const QRect dropDown(shown->viewport()->mapToGlobal(QPoint(0, 0)), shown->viewport()->size());
    for (int row = from; row < to; ++row) {
        QAccessibleInterface* entry = list->child(row);
        QVERIFY(entry);
        QVERIFY2(dropDown.contains(entry->rect()), qPrintable(QStringLiteral("entry %1").arg(row)));
        QCOMPARE(entry->text(QAccessible::Name), shown->model()->index(row, 0).data().toString());
        QVERIFY(!entry->state().invisible);
    }
}

} // namespace

class tst_LookupAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void initTestCase()
    {
        QAccessible::installUpdateHandler(recordEvent);
        QAccessible::setActive(true);
        // Events reach the handler only while a bridge to assistive
        // technology is up, as on a desktop with a screen reader.
        QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    }
    void cleanupTestCase()
    {
        QAccessible::setActive(false);
        QAccessible::installUpdateHandler(nullptr);
    }
    void init()
    {
        focusEvents().clear();
        selectionEvents().clear();
    }

    void openListIsTheBoxsList();
    void arrowsMoveTheFocusedEntry_data();
    void arrowsMoveTheFocusedEntry();
    void longListShowsItsEntriesWhereDrawn();
};

void tst_LookupAccess::openListIsTheBoxsList()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    const int rows = module->ADOCvet.recordCount();
    QVERIFY(rows >= 3);
    LookupWindow w(*module, 1);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(w.lookup);
    QVERIFY(box);
    QCOMPARE(box->role(), QAccessible::ComboBox);

    w.lookup->showPopup();
    QListView* shown = w.lookup->dropDownList();
    QVERIFY(shown->isVisible());
    QAccessibleInterface* list = accessibleList(box);
    QVERIFY(list);
    QCOMPARE(list->object(), shown);
    QCOMPARE(list->parent()->object(), w.lookup);
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Цвет"));
    QCOMPARE(list->childCount(), rows);
    QVERIFY(shown->window()->geometry().contains(list->rect()));
    verifyEntriesOnScreen(list, shown, 0, rows);
    // The chosen entry is the highlighted one, and it has the focus.
    QVERIFY(list->child(1)->state().focused);
    QVERIFY(list->child(1)->state().selected);
    QVERIFY(!list->child(0)->state().focused);
    // Opening announces the highlighted entry.
    QVERIFY(!focusEvents().isEmpty());
    QCOMPARE(focusEvents().constLast().object, shown);
    QCOMPARE(focusEvents().constLast().child, 1);

    // Closed, the list is off the screen.
    w.lookup->hidePopup();
    QVERIFY(list->rect().isEmpty());
}

void tst_LookupAccess::arrowsMoveTheFocusedEntry_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("highlighted");

    QTest::newRow("down") << 0 << int(Qt::Key_Down) << 1;
    QTest::newRow("up") << 2 << int(Qt::Key_Up) << 1;
    QTest::newRow("end") << 0 << int(Qt::Key_End) << -1;   // the last entry
}

void tst_LookupAccess::arrowsMoveTheFocusedEntry()
{
    QFETCH(int, chosen);
    QFETCH(int, key);
    QFETCH(int, highlighted);
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    if (highlighted < 0)
        highlighted = module->ADOCvet.recordCount() - 1;
    const QVariant before = module->ADOCvet.fieldByName("ID_C").valueAt(chosen);
    LookupWindow w(*module, chosen);
    w.lookup->showPopup();
    QListView* shown = w.lookup->dropDownList();
    QTRY_VERIFY(shown->hasFocus());
    focusEvents().clear();
    selectionEvents().clear();

    QTest::keyClick(shown, Qt::Key(key));

    QCOMPARE(shown->currentIndex().row(), highlighted);
    QVERIFY(!focusEvents().isEmpty());
    const EventSeen last = focusEvents().constLast();
    QCOMPARE(last.object, shown);
    QVERIFY(!selectionEvents().isEmpty());
    QCOMPARE(selectionEvents().constLast().object, shown);
    QCOMPARE(selectionEvents().constLast().child, last.child);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(shown);
    QAccessibleInterface* entry = list->child(last.child);
    QVERIFY(entry);
    QCOMPARE(entry->text(QAccessible::Name), module->ADOCvet.fieldByName("NameC").stringAt(highlighted));
    QVERIFY(entry->state().focused);
    QVERIFY(shown->window()->geometry().contains(entry->rect()));
    QCOMPARE(list->parent()->object(), w.lookup);
    // Moving the highlight chooses nothing until Enter.
    QCOMPARE(w.lookup->keyValue(), before);
    QTest::keyClick(shown, Qt::Key_Return);
    QVERIFY(!shown->isVisible());
    QCOMPARE(w.lookup->keyValue(), module->ADOCvet.fieldByName("ID_C").valueAt(highlighted));
}

// A hundred thousand entries: the ones shown around the chosen one are where
// they are drawn, and the list keeps its uniform rows.
void tst_LookupAccess::longListShowsItsEntriesWhereDrawn()
{
    TestDb db(TestDb::currentBackend());
    TestModule module(db);
    if (db.backend() == TestDb::Backend::Sqlite)
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                "INSERT INTO \"Cvet\" (\"NameC\") SELECT 'Цвет ' || i FROM n");
    else
        db.exec("INSERT INTO \"Cvet\" (\"NameC\") SELECT 'Цвет ' || i FROM generate_series(1, 100000) AS i");
    reopen(module->ADOCvet);
    const int rows = module->ADOCvet.recordCount();
    QVERIFY(rows > 100000);
    const int chosen = rows - 50000;
    LookupWindow w(*module, chosen);
    w.lookup->showPopup();
    QListView* shown = w.lookup->dropDownList();
    QVERIFY(shown->uniformItemSizes());
    QAccessibleInterface* list = accessibleList(QAccessible::queryAccessibleInterface(w.lookup));
    QVERIFY(list);
    QCOMPARE(list->childCount(), rows);
    QVERIFY(list->child(chosen)->state().focused);
    const int first = shown->indexAt(QPoint(1, 1)).row();
    const int last = shown->indexAt(QPoint(1, shown->viewport()->height() - 2)).row();
    QVERIFY(first <= chosen && chosen <= last);
    verifyEntriesOnScreen(list, shown, first, last + 1);
    // An entry scrolled out of the list is not on the screen.
    QVERIFY(list->child(0)->state().invisible);

    QTest::keyClick(shown, Qt::Key_PageDown);
    QVERIFY(!focusEvents().isEmpty());
    QAccessibleInterface* entry = list->child(focusEvents().constLast().child);
    QCOMPARE(entry->text(QAccessible::Name), shown->currentIndex().data().toString());
    QVERIFY(shown->window()->geometry().contains(entry->rect()));
}

QTEST_MAIN(tst_LookupAccess)
#include "tst_lookupaccess.moc"
