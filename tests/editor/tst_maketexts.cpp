// The makes of the sample registry, one row per make and model, as the car
// editor's make list shows them on each backend: every entry told apart by
// its model, found by typing, and saved by its own key; the makes' own grid
// keeps the plain names.
#include "dataset.h"
#include "dbgrid.h"
#include "dblookupcombobox.h"
#include "editorfixture.h"
#include "messages.h"
#include "registry.h"
#include "sampleregistry.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "testmodule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

// Typed as a keyboard gives them, letters of any alphabet included.
void typeInto(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == u' ' ? int(Qt::Key_Space) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QStringList entries(const TDBLookupComboBox& lookup)
{
    QStringList texts;
    for (int i = 0; i < lookup.count(); ++i)
        texts << lookup.itemText(i);
    return texts;
}

} // namespace

class tst_MakeTexts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void entriesToldApart();
    void typedSearchFindsThem_data();
    void typedSearchFindsThem();
    void chosenMakeIsSavedAndShownAgain();

private:
    void openCarEditor(EditMode mode);
    std::unique_ptr<TestDb> db;
    TestModule module;
    std::unique_ptr<TAddTable> editor;
    QStringList messages;
};

void tst_MakeTexts::init()
{
    db = std::make_unique<TestDb>(TestDb::currentBackend());
    buildSampleRegistry(db->settings());
    module.open(*db);
    messages.clear();
    setMessageSink([this](const QString& text) { messages << text; });
}

void tst_MakeTexts::cleanup()
{
    editor.reset();
    setMessageSink({});
    module.reset();
    db.reset();
}

void tst_MakeTexts::openCarEditor(EditMode mode)
{
    EditTag = 1;
    editor = std::make_unique<TAddTable>();
    editor->setMode(mode);
    editor->show();
    editor->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(editor.get()));
}

void tst_MakeTexts::entriesToldApart()
{
    openCarEditor(addMode);
    TDBLookupComboBox* makes = editor->DBLookupComboBox4;
    db::Dataset& rows = module->ADOMarka;
    QStringList expected, names;
    for (int row = 0; row < rows.recordCount(); ++row) {
        names << rows.fieldByName("NameM").stringAt(row);
        expected << names.last() + " — " + rows.fieldByName("NameMod").stringAt(row);
    }
    // The sample has makes of several models each.
    QCOMPARE(names.count("Лада"), 5);
    QCOMPARE(names.count("Киа"), 2);

    const QStringList shown = entries(*makes);
    QCOMPARE(shown, expected);
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()).size(), shown.size());
    QVERIFY(shown.contains("Лада — Гранта"));
    QVERIFY(shown.contains("Киа — Рио"));
    // The drop-down shows the same texts.
    makes->showPopup();
    QListView* list = makes->dropDownList();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->index(0, 0).data().toString(), expected.first());
    makes->hidePopup();

    // Lists of other tables keep their plain names.
    QCOMPARE(editor->DBLookupComboBox5->itemText(0), module->ADOCvet.fieldByName("NameC").stringAt(0));

    // The makes' own grid: "Марка" with the plain name, "Модель" beside it.
    TDBGrid grid;
    grid.setDataSource(&module->DSMarka);
    QStringList column;
    for (int row = 0; row < grid.model()->rowCount(); ++row)
        column << grid.model()->index(row, 0).data().toString();
    QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Марка"));
    QCOMPARE(column, names);
}

void tst_MakeTexts::typedSearchFindsThem_data()
{
    QTest::addColumn<bool>("dropped");   // typed in the open drop-down, else in the closed box
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found");
    QTest::newRow("name, closed box") << false << "лада" << "Лада — ";
    QTest::newRow("another name, closed box") << false << "Киа" << "Киа — ";
    QTest::newRow("name and model, drop-down") << true << "Лада — Гр" << "Лада — Гранта";
    QTest::newRow("name and model, any case") << true << "киа — сп" << "Киа — Спортейдж";
    QTest::newRow("name, drop-down") << true << "шкода" << "Шкода — ";
}

void tst_MakeTexts::typedSearchFindsThem()
{
    QFETCH(bool, dropped);
    QFETCH(QString, typed);
    QFETCH(QString, found);
    openCarEditor(addMode);
    TDBLookupComboBox* makes = editor->DBLookupComboBox4;
    makes->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(makes->hasFocus());

    QString highlighted;
    if (dropped) {
        makes->showPopup();
        QListView* list = makes->dropDownList();
        QTRY_VERIFY(list->hasFocus());
        typeInto(list, typed);
        highlighted = list->currentIndex().data().toString();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!list->isVisible());
    } else {
        typeInto(makes, typed);
    }
    if (dropped)
        QCOMPARE(makes->text(), highlighted);
    QVERIFY2(makes->text().startsWith(found), qPrintable(makes->text()));
    // The entry found is chosen: its own key.
    const int row = makes->currentIndex();
    QVERIFY(row >= 0);
    QCOMPARE(makes->keyValue(), module->ADOMarka.fieldByName("ID_M").valueAt(row));
}

// "Лада — Гранта" chosen: the car is saved with that make's key, not with
// another Лада's, and change mode shows it again as chosen.
void tst_MakeTexts::chosenMakeIsSavedAndShownAgain()
{
    const QString granta = db->scalar(
        "SELECT m.\"ID_M\" FROM \"Marka\" m JOIN \"Model\" d ON d.\"ID_MOD\" = m.\"ID_MOD\" "
        "WHERE m.\"NameM\" = 'Лада' AND d.\"NameMod\" = 'Гранта'");
    QVERIFY(!granta.isEmpty());
    openCarEditor(addMode);
    TDBLookupComboBox* makes = editor->DBLookupComboBox4;
    makes->showPopup();
    QListView* list = makes->dropDownList();
    QTRY_VERIFY(list->hasFocus());
    typeInto(list, "Лада — Гранта");
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(makes->text(), QStringLiteral("Лада — Гранта"));
    QCOMPARE(makes->keyValue().toString(), granta);

    editor->Edit1->setText("2020");
    editor->Edit3->setText("Т001ТТ77");
    editor->DBLookupComboBox5->setKeyValue(module->ADOCvet.fieldByName("ID_C").valueAt(0));
    editor->DBLookupComboBox6->setKeyValue(module->ADOAvtovladelec.fieldByName("ID_AV").valueAt(0));
    editor->Button1->click();
    QCOMPARE(messages, QStringList{"Данные добавлены"});
    QCOMPARE(db->scalar("SELECT CAST(\"ID_M\" AS TEXT) FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'Т001ТТ77'"), granta);
    editor->close();
    reopenAll(*module);

    const QString car = db->scalar("SELECT \"ID_AM\" FROM \"Avtomobil\" WHERE \"Gosnomer\" = 'Т001ТТ77'");
    QVERIFY(moveTo(module->ADOAvtomobil, "ID_AM", car));
    openCarEditor(changeMode);
    QCOMPARE(editor->DBLookupComboBox4->keyValue().toString(), granta);
    QCOMPARE(editor->DBLookupComboBox4->text(), QStringLiteral("Лада — Гранта"));
}

QTEST_MAIN(tst_MakeTexts)
#include "tst_maketexts.moc"
