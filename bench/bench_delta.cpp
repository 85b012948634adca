// What an edit costs on a large registry with the car browser and the policy
// window open: closing the record editor after one car is changed, added or
// deleted, a delete from the browser, and a make of many cars renamed. Each
// figure is the median of five. Offscreen; run by hand:
//   build/bench/bench_delta [--rows N] [--pg "host=… port=…"]
#include "application.h"
#include "dberror.h"
#include "deltareload.h"
#include "program.h"
#include "registryfill.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "messages.h"
#include "tform3.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>

namespace {

// The events a step posts, such as repaints, are handled before the clock is read, so their cost
// belongs to the step.
double seconds(const std::function<void()>& step)
{
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e9;
}

// The median of five: `prepare` runs untimed before each timed `step`.
double median(const std::function<void(int)>& prepare, const std::function<void()>& step)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        prepare(i);
        runs.push_back(seconds(step));
    }
    std::sort(runs.begin(), runs.end());
    // Of five sorted times, index 2 is the middle one, so one unusually slow or fast run does not
    // move the figure.
    return runs[2];
}

// Commits the change in a transaction of its own, straight through the procedure and without the
// editor. The median calls use it as the untimed preparation, so the FormClose timed next is what
// has to bring the change into the lists.
void call(db::StoredProc& proc, const QList<QPair<QString, QVariant>>& args)
{
    TDataModule2& m = *DataModule2;
    m.ADOAvto.beginTrans();
    for (const auto& a : args)
        proc.paramByName(a.first).setValue(a.second);
    proc.execProc();
    m.ADOAvto.commitTrans();
}

// Scans from the first row and returns the first match, or -1 when no row holds the value. It
// reads by row index, and moving to the row is left to the caller.
int rowOf(db::Dataset& d, const char* field, const QString& value)
{
    db::Field& f = d.fieldByName(QString::fromLatin1(field));
    for (int r = 0; r < d.recordCount(); ++r)
        if (f.stringAt(r) == value)
            return r;
    return -1;
}

// The car of row `row` of the cars list, with another year.
QList<QPair<QString, QVariant>> changedCar(int row, const QString& year)
{
    // This is the program's shared list, so the call also moves its current record to `row`; the
    // field values below are read from that record. Callers replace arguments by position, 0 for
    // @ID_AM and 3 for @Gosnomer, so the order of this list has to stay.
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

// Describes the dataset's own fields as column specs, so that a view read directly through the
// driver has the same columns in the same order as the dataset that adopts it.
std::vector<db::ColumnSpec> columnsOf(const db::Dataset& d)
{
    std::vector<db::ColumnSpec> specs;
    for (const auto& f : d.fields())
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

// Runs every measurement on one started program, in an order that matters: the cars added by one
// step are those a later step deletes, and each FormClose leaves the lists ready for the next
// lookup.
void run(Application& app, const db::ConnectionSettings& settings, const char* backend)
{
    // Has to be set before startProgram, which opens the database named here: a file path for
    // SQLite, a connection string for PostgreSQL.
    qputenv("AVTO_DATABASE", settings.backend == db::ConnectionSettings::Backend::Sqlite
                                 ? settings.sqlitePath.toUtf8()
                                 : settings.conninfo);
    Program program;
    if (startProgram(app, program))
        return;
    TDataModule2& m = *DataModule2;
    // Both windows stay open for the whole run, so that each reload also pays for the grids
    // showing the cars and the policies. The browser is looked up only after its menu item has
    // created it.
    session::menuItem(QStringLiteral("Grafik1"))->trigger();
    session::menuItem(QStringLiteral("N12"))->trigger();
    QCoreApplication::processEvents();
    auto* browser = program.mainWindow->findChild<TForm3*>();
    TAddTable editor;
    db::TableDataset& cars = m.ADOAvtomobil;
    std::printf("%s: %d cars, %d policies\n", backend, cars.recordCount(), m.ADOStrahovka.recordCount());
    auto nothing = [](int) {};

    // As every reload was before: rows that show no revision are read whole.
    std::printf("  editor closed, lists read whole (as before):  %.3f s\n",
                median(
                    [&](int) {
                        // Put back before each of the five closes, not just once, so that every
                        // timed close starts from rows read this way and not from those the
                        // previous close left.
                        for (db::TableDataset* d : {&m.ADOAvtomobil, &m.ADOStrahovka})
                            d->adopt(db::RowSet(m.ADOAvto.driver().readView(d->tableName().toLatin1(), columnsOf(*d))));
                    },
                    [&] { editor.FormClose(); }));
    std::printf("  editor closed, nothing changed:               %.3f s\n", median(nothing, [&] { editor.FormClose(); }));
    // The data layer's share: the cars list brought up to date, no window told.
    std::printf("    of which the cars list's read and merge:    %.3f s\n", median(nothing, [&] {
                    // The merged rows are dropped, so the list on show keeps its snapshot and each
                    // of the five runs starts from the same one.
                    const db::RowSet rows = db::reloadView(m.ADOAvto.driver(), cars.tableName().toLatin1(),
                                                           columnsOf(cars), cars.snapshot());
                }));
    // The windows' share: both lists' grids told their rows were replaced.
    std::printf("    of which the grids' refresh of both lists:  %.3f s\n", median(nothing, [&] {
                    // Each list adopts the snapshot it already holds: no database read takes part,
                    // and what remains is the cost of telling the windows.
                    cars.adopt(cars.snapshot());
                    m.ADOStrahovka.adopt(m.ADOStrahovka.snapshot());
                }));
    // Each run changes a different car: with 1000000 cars, rows 333333 to 333337. A single car
    // would already have the year 1990 from the second run on.
    std::printf("  editor closed after one car changed:          %.3f s\n",
                median([&](int i) { call(m.SPInsEdit_Avtomobil, changedCar(cars.recordCount() / 3 + i, "1990")); },
                       [&] { editor.FormClose(); }));
    // The number in the plate tells the cars apart: 0 to 4 for those added and deleted through the
    // procedures, 10 to 14 for those kept for the browser's delete.
    const QString plate = QStringLiteral("Ж%1БЕНЧ");
    std::printf("  editor closed after one car added:            %.3f s\n",
                median(
                    [&](int i) {
                        // Starts from an existing car so that its make, colour and owner keys are
                        // valid. The emptied id makes the procedure add a car instead of changing
                        // the one copied, and the plate is the mark by which it is found again.
                        QList<QPair<QString, QVariant>> car = changedCar(cars.recordCount() / 2, "2001");
                        car[0].second = QString();
                        car[3].second = plate.arg(i);
                        call(m.SPInsEdit_Avtomobil, car);
                    },
                    [&] { editor.FormClose(); }));
    // The cars just added have no policy, so they can be deleted.
    std::printf("  editor closed after one car deleted:          %.3f s\n",
                median(
                    [&](int i) {
                        // The car is found by its plate in the list in memory, which holds it
                        // because the close timed in the step before had reloaded the list.
                        cars.setRecNo(rowOf(cars, "Gosnomer", plate.arg(i)));
                        call(m.SPDel_Avtomobil, {{"@ID_AM", cars.fieldByName("ID_AM").asString()}});
                    },
                    [&] { editor.FormClose(); }));
    // One car for each of the five browser deletes below. They are added untimed, and the single
    // FormClose after the loop brings them into the list, where rowOf looks for them.
    for (int i = 0; i < 5; ++i) {
        QList<QPair<QString, QVariant>> car = changedCar(cars.recordCount() / 2, "2002");
        car[0].second = QString();
        car[3].second = plate.arg(i + 10);
        call(m.SPInsEdit_Avtomobil, car);
    }
    editor.FormClose();
    // The browser's own delete, up to its message.
    std::printf("  delete from the car browser:                  %.3f s\n",
                median([&](int i) { cars.setRecNo(rowOf(cars, "Gosnomer", plate.arg(i + 10))); },
                       [&] {
                           // Queued before the click because the click does not return while its
                           // message is up. The timer fires inside the message's own event loop
                           // and closes it; without it the run would wait for a user.
                           QTimer::singleShot(0, [] {
                               if (QWidget* w = QApplication::activeModalWidget())
                                   w->close();
                           });
                           browser->ToolButton5Click();
                       }));
    // The message is part of the figure above, so its own cost is measured separately, with the
    // same timer closing it.
    std::printf("  of which the message \"Данные удалены\" alone:  %.3f s\n",
                median(nothing, [] {
                    QTimer::singleShot(0, [] {
                        if (QWidget* w = QApplication::activeModalWidget())
                            w->close();
                    });
                    ShowMessage(QStringLiteral("Данные удалены"));
                }));
    // Takes the make of whichever car is current after the deletes, then counts the cars that
    // share it, since each of those rows shows the new name after the rename.
    const int make = int(cars.fieldByName("ID_M").asInteger());
    int ofMake = 0;
    for (int r = 0; r < cars.recordCount(); ++r)
        ofMake += cars.fieldByName("ID_M").integerAt(r) == make;
    std::printf("  editor closed after a make of %d cars renamed: %.3f s\n", ofMake,
                median(
                    [&](int i) {
                        // The run's number is part of the name, so every one of the five renames
                        // is a real change.
                        call(m.SPInsEdit_Marka, {{"@ID_M", make},
                                                 {"@NameM", QStringLiteral("Переименованная %1").arg(i)},
                                                 {"@FK_MOD", m.ADOModel.fieldByName("ID_MOD").asInteger()}});
                    },
                    [&] { editor.FormClose(); }));
    // Shows what the edits have left of the list's storage: how many parts and runs the snapshot
    // is now made of, and its size.
    std::printf("  cars list afterwards: %d parts, %d runs, %.1f MB\n", int(cars.snapshot().parts().size()),
                int(cars.snapshot().runs().size()), double(cars.snapshot().bytes()) / 1e6);
}

} // namespace

// Measures one backend per call, PostgreSQL when --pg is given and SQLite otherwise. The loop
// stops one short of the end, so an option always has a value after it; unknown words are passed
// over.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    int rows = 1000000;
    QByteArray pg;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--pg"))
            pg = args[i + 1].toUtf8();
    }
    try {
        if (pg.isEmpty()) {
            QTemporaryDir dir;
            const auto settings = db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite")));
            {
                // The data module that fills the registry lives only in this block. It is gone
                // before run starts the program, which works through a DataModule2 of its own.
                TDataModule2 fill(settings);
                const QByteArray sql = fillSql(rows, false);
                fill.ADOAvto.driver().install(std::span<const QByteArray>(&sql, 1));
            }
            run(app, settings, "SQLite");
            return 0;
        }
        // Eight hexadecimal digits of a fresh UUID keep runs on the same server apart, and being
        // lower case the name needs no quotes in SQL.
        const QByteArray name = "avto_bench_" + QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
        // Connected to another database on purpose: PostgreSQL does not drop the database a
        // session is connected to, and this connection issues the DROP at the end.
        PGconn* admin = PQconnectdb((pg + " dbname=postgres").constData());
        PQclear(PQexec(admin, ("CREATE DATABASE " + name).constData()));
        db::ConnectionSettings server;
        server.backend = db::ConnectionSettings::Backend::Postgres;
        server.conninfo = pg + " dbname=" + name;
        {
            TDataModule2 fill(server);
            const QByteArray sql = fillSql(rows, true);
            fill.ADOAvto.driver().install(std::span<const QByteArray>(&sql, 1));
            // Gives the planner statistics on the rows just loaded, so the timings do not depend
            // on whether autovacuum has reached the tables yet.
            const QByteArray analyze = "ANALYZE";
            fill.ADOAvto.driver().install(std::span<const QByteArray>(&analyze, 1));
        }
        run(app, server, "PostgreSQL");
        // FORCE ends any sessions still connected to the database, which would otherwise make the
        // DROP fail.
        PQclear(PQexec(admin, ("DROP DATABASE " + name + " WITH (FORCE)").constData()));
        PQfinish(admin);
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "bench_delta: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
