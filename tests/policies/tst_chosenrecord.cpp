// Which record is current after the windows' reloads: the one saved last
// after an editor closed, the one that was current when it saved nothing,
// the one after the deleted one (before it, at the end) in the order the
// grid shows; and the question a delete asks first. Over the eight browsers
// and the policy window's two grids, each grid long enough to scroll.
#include "dataset.h"
#include "datasource.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "dbgrid.h"
#include "editordefs.h"
#include "messages.h"
#include "modalwindow.h"
#include "policyfixture.h"
#include "shownmessages.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "tform8.h"
#include "tform9.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

namespace {

// The case list's own mark: it has no table tag.
constexpr int cases = -1;
constexpr int policies = 10;
constexpr int records = 30;

// A table as the tests meet it: its grid's dataset, the field that names a
// record, how a record of a given name is written, and the editor's input
// holding that name.
struct Table {
    int tag;
    const char* procedure;
    const char* nameField;
    const char* table;
    const char* keyColumn;
    const char* nameColumn;
    bool dated;   // named by a date (dd.MM.yyyy) rather than a text
};

const Table tables[] = {
    {1, "SPInsEdit_Avtomobil", "Gosnomer", "Avtomobil", "ID_AM", "Gosnomer", false},
    {2, "SPInsEdit_Avtovladelec", "FIO", "Avtovladelec", "ID_AV", "FIO", false},
    {3, "SPInsEdit_Cvet", "NameC", "Cvet", "ID_C", "NameC", false},
    {5, "SPInsEdit_Marka", "NameM", "Marka", "ID_M", "NameM", false},
    {6, "SPInsEdit_Model", "NameMod", "Model", "ID_MOD", "NameMod", false},
    {7, "SPInsEdit_StrahovayaK", "NameSK", "StrahovayaK", "ID_SK", "NameSK", false},
    {8, "SPInsEdit_TipSS", "NameTSS", "TipSS", "ID_TSS", "NameTSS", false},
    {9, "SPInsEdit_TipK", "NameTK", "TipK", "ID_TK", "NameTK", false},
    {policies, "SPInsEdit_Strahovka", "DataS", "Strahovka", "ID_S", "DataS", true},
    {cases, "SPInsEdit_StrahovoyS", "DataSS", "StrahovoyS", "ID_SS", "DataSS", true},
};

const Table& tableOf(int tag)
{
    for (const Table& t : tables)
        if (t.tag == tag)
            return t;
    qFatal("no table %d", tag);
}

// The parameters of a new record of that name, the others taken from the registry.
Args newRecord(const Table& t, const Registry& r, const QString& name)
{
    const QVariant k = QStringLiteral("");
    switch (t.tag) {
    case 1: return {{"@ID_AM", k}, {"@God", "2000"}, {"@DataAM", "01.01.2013"}, {"@Gosnomer", name},
                    {"@FK_M", r.keys["make"]}, {"@FK_C", r.keys["colour"]}, {"@FK_AV", r.keys["owner"]}};
    case 2: return {{"@ID_AV", k}, {"@FIO", name}, {"@Adres", "Тверь"}, {"@Telefon", "1"},
                    {"@DataR", "01.01.2013"}, {"@DataVU", "01.01.2010"}, {"@KatVU", "B"}};
    case 3: return {{"@ID_C", 0}, {"@NameC", name}};
    case 5: return {{"@ID_M", 0}, {"@NameM", name}, {"@FK_MOD", r.keys["model"]}};
    case 6: return {{"@ID_MOD", 0}, {"@NameMod", name}, {"@GodMod", "2000"}, {"@FK_TK", r.keys["tipk"]}};
    case 7: return {{"@ID_SK", 0}, {"@NameSK", name}};
    case 8: return {{"@ID_TSS", 0}, {"@NameTSS", name}};
    case 9: return {{"@ID_TK", 0}, {"@NameTK", name}};
    case policies: return {{"@ID_S", k}, {"@FK_SK", r.keys["company"]}, {"@DataS", name}, {"@FK_AM", r.keys["car"]}};
    default: return {{"@ID_SS", k}, {"@FK_TSS", r.keys["tipss"]}, {"@DataSS", name}, {"@FK_S", r.keys["policy"]}};
    }
}

// The i-th of the records the tests add, by name: half of them sort before
// the registry's own record and half after it, so that the grid's first and
// last rows are the tests' own.
QString nameOf(const Table& t, int i)
{
    const bool early = i < records / 2;
    if (t.dated)
        return QDate(early ? 2012 : 2014, 1, 1).addDays(i).toString(QStringLiteral("dd.MM.yyyy"));
    return QStringLiteral("%1%2").arg(early ? QStringLiteral("0") : QStringLiteral("ЯЯ")).arg(i, 2, 10, QLatin1Char('0'));
}

bool isOwn(const Table& t, const QString& name)
{
    return t.dated ? !name.endsWith(QLatin1String("2013")) : name.startsWith(QLatin1Char('0')) || name.startsWith(QStringLiteral("ЯЯ"));
}

// A name that sorts after all of them, for a record added or renamed.
QString lateName(const Table& t, int i)
{
    return t.dated ? QDate(2019, 12, 1).addDays(i).toString(QStringLiteral("dd.MM.yyyy"))
                   : QStringLiteral("ЯЯЯ%1").arg(i);
}

void chooseFirst(TDBLookupComboBox* lookup)
{
    db::Dataset& list = *lookup->listSource()->dataSet();
    const db::Field& key = list.fieldByName(lookup->keyField());
    lookup->setKeyValue(key.fieldClass() == db::FieldClass::String ? QVariant(key.stringAt(0))
                                                                    : QVariant(key.integerAt(0)));
}

class Window {
public:
    Window(PolicyFixture& f, const Table& t) : table(t)
    {
        if (t.tag > 0 && t.tag != policies) {
            const struct {
                int tag;
                void (TForm1::*item)();
            } items[] = {{1, &TForm1::Grafik1Click}, {2, &TForm1::N4Click},  {3, &TForm1::N5Click},
                         {5, &TForm1::N7Click},      {6, &TForm1::N8Click},  {7, &TForm1::N9Click},
                         {8, &TForm1::N10Click},     {9, &TForm1::N11Click}};
            for (const auto& i : items)
                if (i.tag == t.tag)
                    (f.main.get()->*i.item)();
            browser = qobject_cast<TForm3*>(f.main->mdiArea()->activeSubWindow()->widget());
            grid = browser->DBGrid1;
        } else {
            f.main->N12Click();
            policyForm = qobject_cast<TForm8*>(f.main->mdiArea()->activeSubWindow()->widget());
            grid = t.tag == policies ? policyForm->DBGrid2 : policyForm->DBGrid1;
        }
        QApplication::setActiveWindow(f.main.get());
    }

    db::Dataset& rows() const { return *grid->dataSource()->dataSet(); }
    QToolButton* addButton() const
    {
        return browser ? browser->ToolButton1 : table.tag == policies ? policyForm->ToolButton1 : policyForm->ToolButton8;
    }
    QToolButton* changeButton() const
    {
        return browser ? browser->ToolButton3 : table.tag == policies ? policyForm->ToolButton3 : policyForm->ToolButton10;
    }
    QToolButton* deleteButton() const
    {
        return browser ? browser->ToolButton5 : table.tag == policies ? policyForm->ToolButton5 : policyForm->ToolButton12;
    }
    // The record shown in a row of the grid, and its key.
    int recordAt(int row) const
    {
        const std::span<const int> order = grid->shownOrder();
        return order.empty() ? row : order[std::size_t(row)];
    }
    QString keyAt(int row) const { return rows().fields().front()->stringAt(recordAt(row)); }
    QString currentKey() const { return rows().fields().front()->asString(); }
    // Makes a row current as a click on it does.
    void choose(int row) const
    {
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
    int shownRow() const { return grid->currentIndex().row(); }
    bool currentInView() const
    {
        const QRect cell = grid->visualRect(grid->currentIndex());
        return cell.isValid() && grid->viewport()->rect().contains(cell.center());
    }
    void sortByNameDescending() const
    {
        const std::vector<db::Field*> fields = grid->shownFields();
        for (std::size_t c = 0; c < fields.size(); ++c)
            if (fields[c]->fieldName() == QLatin1String(table.nameField))
                grid->setSort(int(c), Qt::DescendingOrder);
        QVERIFY(!grid->shownOrder().empty());
    }

    const Table& table;
    TForm3* browser = nullptr;
    TForm8* policyForm = nullptr;
    TDBGrid* grid = nullptr;
};

// The editor up: its input naming the record, and every other input filled
// so that an add passes its checks.
void fillEditor(QWidget* modal, const Table& t, const QString& name)
{
    if (auto* cases = qobject_cast<TForm9*>(modal)) {
        if (cases->DBLookupComboBox1->text().isEmpty())
            chooseFirst(cases->DBLookupComboBox1);
        cases->DateTimePicker1->setDate(QDate::fromString(name, QStringLiteral("dd.MM.yyyy")));
        return;
    }
    auto* editor = qobject_cast<TAddTable*>(modal);
    QVERIFY(editor);
    const TagLayout* layout = tagLayout(t.tag);
    for (int row = 1; row <= int(layout->rows.size()); ++row) {
        const RowLayout& r = layout->rows[std::size_t(row - 1)];
        const bool naming = r.loadField && QByteArray(r.loadField) == t.nameColumn;
        switch (r.input) {
        case InputKind::Edit:
            if (naming)
                editor->edit(row)->setText(name);
            else if (editor->edit(row)->text().isEmpty())
                editor->edit(row)->setText(QStringLiteral("1"));
            break;
        case InputKind::Lookup:
            if (editor->lookup(row)->text().isEmpty())
                chooseFirst(editor->lookup(row));
            QVERIFY(!editor->lookup(row)->text().isEmpty());
            break;
        case InputKind::Date:
            if (naming)
                editor->datePicker(row)->setDate(QDate::fromString(name, QStringLiteral("dd.MM.yyyy")));
            break;
        case InputKind::None: break;
        }
    }
}

QPushButton* saveButton(QWidget* modal)
{
    if (auto* cases = qobject_cast<TForm9*>(modal))
        return cases->Button1;
    return qobject_cast<TAddTable*>(modal)->Button1;
}

} // namespace

class tst_ChosenRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data() { TestDb::backendData(); }
    void init();
    void cleanup();

    void afterTheEditorCloses_data();
    void afterTheEditorCloses();
    void savedRecordGoneMeanwhile_data();
    void savedRecordGoneMeanwhile();
    void afterADelete_data();
    void afterADelete();
    void deleteAsksFirst_data();
    void deleteAsksFirst();

private:
    PolicyFixture f;
    // The key of a record by its name, read from the database.
    QString keyNamed(const Table& t, const QString& name);
    // The registry, the table's records added, and its window open.
    std::unique_ptr<Window> open(const Table& t);
};

void tst_ChosenRecord::init() { f.start(); }
void tst_ChosenRecord::cleanup() { f.stop(); }

QString tst_ChosenRecord::keyNamed(const Table& t, const QString& name)
{
    const QString value = t.dated ? QDate::fromString(name, QStringLiteral("dd.MM.yyyy")).toString(Qt::ISODate) : name;
    return f.t->scalar(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = '%4'")
                           .arg(QString::fromLatin1(t.keyColumn), QString::fromLatin1(t.table),
                                QString::fromLatin1(t.nameColumn), value));
}

std::unique_ptr<Window> tst_ChosenRecord::open(const Table& t)
{
    for (int i = 0; i < records; ++i)
        callProc(*f.m, t.procedure, newRecord(t, f.reg, nameOf(t, i)));
    f.showMain();
    auto w = std::make_unique<Window>(f, t);
    // Long enough that the grid scrolls.
    if (w->grid->model()->rowCount() < records)
        return nullptr;
    return w;
}

void tst_ChosenRecord::afterTheEditorCloses_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("act");
    QTest::addColumn<bool>("sorted");
    const struct {
        const char* act;
        bool sorted;
    } acts[] = {{"change", false}, {"add", false}, {"close after change", false}, {"close after add", false},
                {"change", true}, {"add", true}};
    for (const Table& t : tables)
        for (const auto& a : acts)
            QTest::addRow("%d %s%s", t.tag, a.act, a.sorted ? ", sorted" : "") << t.tag << a.act << a.sorted;
}

// The record saved last is current, in its new place and in view; with
// nothing saved, the one that was current stays.
void tst_ChosenRecord::afterTheEditorCloses()
{
    QFETCH(int, tag);
    QFETCH(QString, act);
    QFETCH(bool, sorted);
    const Table& t = tableOf(tag);
    const std::unique_ptr<Window> w = open(t);
    QVERIFY(w);
    if (sorted)
        w->sortByNameDescending();
    const int middle = w->grid->model()->rowCount() / 2;
    w->choose(middle);
    const QString before = w->currentKey();
    QCOMPARE(before, w->keyAt(middle));

    const bool adding = act.endsWith(QLatin1String("add"));
    const bool saving = !act.startsWith(QLatin1String("close"));
    const QString name = lateName(t, adding ? 1 : 2);
    QToolButton* opener = adding ? w->addButton() : w->changeButton();
    QVERIFY(withModal([opener] { opener->click(); }, [&](QWidget* modal) {
        if (!saving)
            return;
        fillEditor(modal, t, name);
        saveButton(modal)->click();
    }));

    QVERIFY(f.errors.isEmpty());
    if (saving)
        QCOMPARE(f.messages, QStringList{adding ? "Данные добавлены" : "Данные изменены"});
    const QString expected = saving ? keyNamed(t, name) : before;
    QVERIFY(!expected.isEmpty());
    QTRY_COMPARE(w->currentKey(), expected);
    QTRY_COMPARE(w->keyAt(w->shownRow()), expected);
    QVERIFY(w->currentInView());
    if (saving && !sorted)
        QVERIFY(w->shownRow() != middle);   // it moved: the grid followed it
}

void tst_ChosenRecord::savedRecordGoneMeanwhile_data()
{
    QTest::addColumn<int>("tag");
    QTest::newRow("colours") << 3;
    QTest::newRow("cases") << cases;
}

// Another clerk deleted the record just added before the editor closed: the
// record that was current before stays so.
void tst_ChosenRecord::savedRecordGoneMeanwhile()
{
    QFETCH(int, tag);
    const Table& t = tableOf(tag);
    const std::unique_ptr<Window> w = open(t);
    QVERIFY(w);
    const int middle = w->grid->model()->rowCount() / 2;
    w->choose(middle);
    const QString before = w->currentKey();
    const QString name = lateName(t, 1);
    QToolButton* add = w->addButton();
    QVERIFY(withModal([add] { add->click(); }, [&](QWidget* modal) {
        fillEditor(modal, t, name);
        saveButton(modal)->click();
        f.t->exec(QStringLiteral("DELETE FROM \"%1\" WHERE \"%2\" = '%3'")
                      .arg(QString::fromLatin1(t.table), QString::fromLatin1(t.keyColumn), keyNamed(t, name)));
    }));

    QCOMPARE(f.messages, QStringList{"Данные добавлены"});
    QTRY_COMPARE(w->currentKey(), before);
    QTRY_COMPARE(w->shownRow(), middle);
}

void tst_ChosenRecord::afterADelete_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("sorted");
    for (const Table& t : tables)
        for (const char* place : {"first", "middle", "last"})
            for (const bool sorted : {false, true})
                QTest::addRow("%d %s%s", t.tag, place, sorted ? ", sorted" : "") << t.tag << place << sorted;
}

// The record that followed the deleted one in the grid is current; at the
// end, the one before it.
void tst_ChosenRecord::afterADelete()
{
    QFETCH(int, tag);
    QFETCH(QString, place);
    QFETCH(bool, sorted);
    const Table& t = tableOf(tag);
    const std::unique_ptr<Window> w = open(t);
    QVERIFY(w);
    if (sorted)
        w->sortByNameDescending();
    const int count = w->grid->model()->rowCount();
    const int row = place == QLatin1String("first") ? 0 : place == QLatin1String("last") ? count - 1 : count / 2 + 3;
    w->choose(row);
    QVERIFY(isOwn(t, w->rows().fieldByName(QString::fromLatin1(t.nameField)).asString()));
    const QString next = w->keyAt(row + 1 < count ? row + 1 : row - 1);

    const AnsweredQuestions yes;
    w->deleteButton()->click();

    QCOMPARE(yes.asked.size(), 1);
    QCOMPARE(f.messages, QStringList{"Данные удалены"});
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(w->grid->model()->rowCount(), count - 1);
    QTRY_COMPARE(w->currentKey(), next);
    QTRY_COMPARE(w->keyAt(w->shownRow()), next);
    QVERIFY(w->currentInView());
}

void tst_ChosenRecord::deleteAsksFirst_data()
{
    QTest::addColumn<int>("tag");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    const struct {
        int tag;
        const char* question;
    } rows[] = {
        {1, "Удалить запись «005»?"}, {2, "Удалить запись «005»?"}, {3, "Удалить запись «005»?"},
        {5, "Удалить запись «005»?"}, {6, "Удалить запись «005»?"}, {7, "Удалить запись «005»?"},
        {8, "Удалить запись «005»?"}, {9, "Удалить запись «005»?"},
        {policies, "Удалить запись «06.01.2012, Надёжная, А123ВС»?"},
        {cases, "Удалить запись «06.01.2012, %1»?"},
    };
    for (const auto& r : rows)
        for (const bool yes : {true, false})
            QTest::addRow("%d %s", r.tag, yes ? "Да" : "Нет") << r.tag << yes << QString::fromUtf8(r.question);
}

// The question names the record as the grid shows it; "Нет" leaves
// everything as it was, "Да" deletes as before.
void tst_ChosenRecord::deleteAsksFirst()
{
    QFETCH(int, tag);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    const Table& t = tableOf(tag);
    const std::unique_ptr<Window> w = open(t);
    QVERIFY(w);
    const QString name = nameOf(t, 5);
    int row = -1;
    for (int r = 0; r < w->grid->model()->rowCount(); ++r)
        if (w->keyAt(r) == keyNamed(t, name))
            row = r;
    QVERIFY(row >= 0);
    w->choose(row);
    if (tag == cases)
        question = question.arg(f.t->scalar(QStringLiteral("SELECT \"NameTSS\" FROM \"TipSS\" WHERE \"ID_TSS\" = %1")
                                                .arg(f.reg.keys["tipss"].toLongLong())));
    const QString count = QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QString::fromLatin1(t.table));
    const int before = f.t->scalar(count).toInt();
    const int shown = w->grid->model()->rowCount();

    AnsweredQuestions answers(yes);
    w->deleteButton()->click();

    QCOMPARE(answers.asked, QStringList{question});
    QVERIFY(!f.m->ADOAvto.inTransaction());
    QVERIFY(f.errors.isEmpty());
    if (yes) {
        QCOMPARE(f.messages, QStringList{"Данные удалены"});
        QCOMPARE(f.t->scalar(count).toInt(), before - 1);
        QVERIFY(keyNamed(t, name).isEmpty());
        QCOMPARE(w->grid->model()->rowCount(), shown - 1);
    } else {
        QCOMPARE(f.messages, QStringList{});
        QCOMPARE(f.t->scalar(count).toInt(), before);
        QCOMPARE(w->grid->model()->rowCount(), shown);
        QCOMPARE(w->shownRow(), row);
        QCOMPARE(w->currentKey(), keyNamed(t, name));
    }
}

QTEST_MAIN(tst_ChosenRecord)
#include "tst_chosenrecord.moc"
