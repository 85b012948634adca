#include "measures.h"

#include "dataset.h"
#include "programwindows.h"
#include "recordwrite.h"
#include "schema.h"
#include "rowset.h"
#include "session.h"
#include "storedproc.h"
#include "taddtable.h"
#include "installer.h"
#include "messages.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "viewreader.h"

#include <QAction>
#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <span>
#include <stdexcept>

namespace bench {

namespace {

// Each edit is short and its time noisy: never fewer runs than this.
constexpr int leastRuns = 5;
// The renamed make's cars: a thousand wherever the registry is large enough.
int carsOfRenamedMake(int rows)
{
    return std::min(1000, std::max(1, rows / 100));
}

using Arguments = QList<QPair<QString, QVariant>>;

// A procedure as the editor calls it, in a transaction of its own.
void call(db::StoredProc& proc, const Arguments& args)
{
    TDataModule2& m = *DataModule2;
    m.ADOAvto.beginTrans();
    for (const auto& a : args)
        proc.paramByName(a.first).setValue(a.second);
    proc.execProc();
    m.ADOAvto.commitTrans();
}

int rowOf(db::Dataset& d, const char* field, const QString& value)
{
    db::Field& f = d.fieldByName(QString::fromLatin1(field));
    for (int r = 0; r < d.recordCount(); ++r)
        if (f.stringAt(r) == value)
            return r;
    throw std::runtime_error(std::string("no row with ") + field + " " + value.toStdString());
}

// The car of row `row` of the cars list, with another year.
Arguments changedCar(int row, const QString& year)
{
    db::Dataset& cars = DataModule2->ADOAvtomobil;
    cars.setRecNo(row);
    return {{"@ID_AM", cars.fieldByName("ID_AM").asString()},
            {"@God", year},
            {"@DataAM", cars.fieldByName("DataAM").asDateTime()},
            {"@Gosnomer", cars.fieldByName("Gosnomer").asString()},
            {"@FK_M", cars.fieldByName("ID_M").asInteger()},
            {"@FK_C", cars.fieldByName("ID_C").asInteger()},
            {"@FK_AV", cars.fieldByName("ID_AV").asString()}};
}

// A new car like the one in the middle of the list, under its own plate.
Arguments newCar(const QString& plate)
{
    Arguments car = changedCar(DataModule2->ADOAvtomobil.recordCount() / 2, QStringLiteral("2001"));
    car[0].second = QString();
    car[3].second = plate;
    return car;
}

std::vector<db::ColumnSpec> columnsOf(const db::Dataset& d)
{
    std::vector<db::ColumnSpec> specs;
    for (const auto& f : d.fields())
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

// The first make gets exactly `cars` cars, taken from all over the list, so
// that its rename is the same change at every size.
void gatherFirstMake(Registry& r, int cars)
{
    TDataModule2 m(r.settings());
    const QByteArray sql =
        "UPDATE \"Avtomobil\" SET \"ID_M\" = (SELECT min(\"ID_M\") FROM \"Marka\") + 1"
        " WHERE \"ID_M\" = (SELECT min(\"ID_M\") FROM \"Marka\");\n"
        "UPDATE \"Avtomobil\" SET \"ID_M\" = (SELECT min(\"ID_M\") FROM \"Marka\")"
        " WHERE \"ID_AM\" IN (SELECT \"ID_AM\" FROM \"Avtomobil\" ORDER BY \"ID_AM\" LIMIT "
        + QByteArray::number(cars) + ");\n";
    db::install(m.ADOAvto.driver(), std::span<const QByteArray>(&sql, 1));
}

// The median of `runs`: `prepare` runs untimed before each timed `step`.
double medianOf(int runs, const std::function<void(int)>& prepare, const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        times.push_back(timed(step));
    }
    return median(times);
}

} // namespace

void measureEdits(Registry& r, int runs, std::vector<Row>& table)
{
    runs = std::max(runs, leastRuns);
    const int ofMake = carsOfRenamedMake(r.rows());
    gatherFirstMake(r, ofMake);
    StartedProgram started(r);
    TDataModule2& m = *DataModule2;
    mainMenuItem(QStringLiteral("Grafik1"))->trigger();
    mainMenuItem(QStringLiteral("N12"))->trigger();
    QCoreApplication::processEvents();
    auto* browser = started.program.mainWindow->findChild<TForm3*>();
    if (!browser)
        throw std::runtime_error("the car browser did not open");
    TAddTable editor;
    db::TableDataset& cars = m.ADOAvtomobil;
    auto close = [&] { editor.FormClose(); };

    // As every reload was before: lists that show no revision are read whole.
    const double whole = medianOf(
        runs,
        [&](int) {
            for (db::TableDataset* d : {&m.ADOAvtomobil, &m.ADOStrahovka})
                d->openWith(db::RowSet(db::ViewReader(m.ADOAvto.driver()).readView(d->tableName().toLatin1(), columnsOf(*d))));
        },
        close);
    const QString wholeWhat = QStringLiteral("both lists read whole");
    auto addEdit = [&](const QString& what, double value, double base, double target) {
        add(table, r, what, value, -base, base > 0 ? wholeWhat : QString(), target, QStringLiteral("s"));
        table.back().followsChange = true;
    };

    // The look for another record the same, in a save's own transaction: by
    // an index, as quick on a million cars as on a hundred thousand. The
    // values are taken from the lists before, untimed.
    auto lookFor = [&](const char* table, db::StoredProc& proc, const Arguments& args) {
        m.ADOAvto.beginTrans();
        try {
            for (const auto& a : args)
                proc.paramByName(a.first).setValue(a.second);
            db::ViewReader(m.ADOAvto.driver()).anotherHolds(sameValues(schema::table(table), proc), true);
        } catch (...) {
            m.ADOAvto.rollbackTrans();
            throw;
        }
        m.ADOAvto.rollbackTrans();
    };
    db::Dataset& owners = m.ADOAvtovladelec;
    db::Dataset& policies = m.ADOStrahovka;
    struct Look {
        QString what;
        const char* table;
        db::StoredProc& procedure;
        std::function<Arguments(int)> values;
    };
    const Look looks[] = {
        {QStringLiteral("look for another car of the plate before a save"), "Avtomobil", m.SPInsEdit_Avtomobil,
         [&](int i) { return changedCar(cars.recordCount() / 3 + i, "1990"); }},
        {QStringLiteral("look for another owner of the name and address before a save"), "Avtovladelec",
         m.SPInsEdit_Avtovladelec,
         [&](int i) {
             owners.setRecNo(owners.recordCount() / 3 + i);
             return Arguments{{"@ID_AV", owners.fieldByName("ID_AV").asString()},
                              {"@FIO", owners.fieldByName("FIO").asString()},
                              {"@Adres", owners.fieldByName("Adres").asString()},
                              {"@Telefon", QStringLiteral("1")},
                              {"@DataR", owners.fieldByName("DataR").asDateTime()},
                              {"@DataVU", owners.fieldByName("DataVU").asDateTime()},
                              {"@KatVU", QStringLiteral("B")}};
         }},
        {QStringLiteral("look for another policy of the car, company and day before a save"), "Strahovka",
         m.SPInsEdit_Strahovka,
         [&](int i) {
             policies.setRecNo(policies.recordCount() / 3 + i);
             return Arguments{{"@ID_S", QString()},
                              {"@FK_SK", policies.fieldByName("ID_SK").asInteger()},
                              {"@DataS", policies.fieldByName("DataS").asDateTime()},
                              {"@FK_AM", policies.fieldByName("ID_AM").asString()}};
         }},
    };
    for (const Look& look : looks) {
        Arguments values;
        add(table, r, look.what,
            medianOf(
                runs, [&](int i) { values = look.values(i); },
                [&] { lookFor(look.table, look.procedure, values); }),
            0, QString(), 0.010, QStringLiteral("s"));
        table.back().followsChange = true;
    }

    addEdit(QStringLiteral("editor closed after one car changed"),
            medianOf(
                runs, [&](int i) { call(m.SPInsEdit_Avtomobil, changedCar(cars.recordCount() / 3 + i, "1990")); },
                close),
            whole, 0.100);
    const QString plate = QStringLiteral("Ж%1БЕНЧ");
    addEdit(QStringLiteral("editor closed after one car added"),
            medianOf(runs, [&](int i) { call(m.SPInsEdit_Avtomobil, newCar(plate.arg(i))); }, close), whole, 0.100);
    // The cars just added have no policy, so they can be deleted.
    addEdit(QStringLiteral("editor closed after one car deleted"),
            medianOf(
                runs,
                [&](int i) {
                    cars.setRecNo(rowOf(cars, "Gosnomer", plate.arg(i)));
                    call(m.SPDel_Avtomobil, {{"@ID_AM", cars.fieldByName("ID_AM").asString()}});
                },
                close),
            whole, 0.100);

    for (int i = 0; i < runs; ++i)
        call(m.SPInsEdit_Avtomobil, newCar(plate.arg(runs + i)));
    editor.FormClose();
    // The browser's own delete, up to its message; it rereads the cars alone.
    // Its question is answered at once: the clerk's time is not measured.
    const QuestionSink asked = setQuestionSink([](const QString&) { return true; });
    addEdit(QStringLiteral("delete from the car browser"),
            medianOf(
                runs, [&](int i) { cars.setRecNo(rowOf(cars, "Gosnomer", plate.arg(runs + i))); },
                [&] {
                    closeNextModal();
                    browser->ToolButton5Click();
                }),
            0, 0.100);
    setQuestionSink(asked);

    // The make that gathered the cars, renamed under its own model.
    db::Field& makeId = m.ADOMarka.fieldByName("ID_M");
    int makeRow = 0;
    for (int row = 1; row < m.ADOMarka.recordCount(); ++row)
        if (makeId.integerAt(row) < makeId.integerAt(makeRow))
            makeRow = row;
    const qint64 make = makeId.integerAt(makeRow);
    const qint64 model = m.ADOMarka.fieldByName("ID_MOD").integerAt(makeRow);
    addEdit(QStringLiteral("editor closed after a make of %1 cars renamed").arg(ofMake),
            medianOf(
                runs,
                [&](int i) {
                    call(m.SPInsEdit_Marka, {{"@ID_M", make},
                                             {"@NameM", QStringLiteral("Переименованная %1").arg(i)},
                                             {"@FK_MOD", model}});
                },
                close),
            whole, 0.150);
}

void compareSizes(std::vector<Row>& table)
{
    const int small = 100000, large = 1000000;
    const QString against = QStringLiteral(", 1,000,000 against 100,000");
    std::vector<Row> compared;
    for (const Row& big : table) {
        if (!big.followsChange || big.rows != large)
            continue;
        for (const Row& few : table)
            if (few.followsChange && few.rows == small && few.backend == big.backend && few.what == big.what)
                compared.push_back({big.backend, large, big.what + against, big.value, few.value,
                                    QStringLiteral("100,000 cars"), 1.5, big.unit});
    }
    table.insert(table.end(), compared.begin(), compared.end());
}

} // namespace bench
