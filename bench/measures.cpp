/*
 * Creates the registries that the measures run on, times starts, view reads and windows, and
 * prints the table of results. A Registry fills its database when constructed and passes its
 * location on through settings or AVTO_DATABASE. The measures gather one figure per run in vectors
 * and add their medians to the table as rows. The sign of a row's base then decides in print how
 * it is judged: positive makes the target a ratio, while zero or negative puts it in the figure's
 * own unit.
 */
#include "measures.h"

#include "application.h"
#include "baselines.h"
#include "childruns.h"
#include "dataset.h"
#include "dbgrid.h"
#include "ownerreport.h"
#include "program.h"
#include "programwindows.h"
#include "registryfill.h"
#include "session.h"
#include "taddtable.h"
#include "installer.h"
#include "tdatamodule2.h"
#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <functional>
#include <libpq-fe.h>
#include <stdexcept>

namespace bench {

namespace {

const char* const bigViews[] = {"ADOAvtomobil", "ADOAvtovladelec", "ADOStrahovka"};

void adminExec(const QByteArray& conninfo, const QByteArray& sql)
{
    // The database name is appended, so conninfo has to be in keyword=value form and not a URI.
    // The connection goes to the postgres database because a database cannot be dropped by a
    // session connected to it.
    PGconn* c = PQconnectdb((conninfo + " dbname=postgres").constData());
    PGresult* r = PQexec(c, sql.constData());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    // Copied before PQfinish frees the connection that owns the text. A failed connection ends up
    // here too: PQexec then gives no good status and the message tells why.
    const std::string error = PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    if (!ok)
        throw std::runtime_error(error);
}

// A modal opening, closed as soon as it is up: the time until it answers.
double timedModal(const std::function<void()>& open)
{
    QElapsedTimer t;
    double shown = 0;
    // Queued before open is called, it fires once the modal's own event loop turns. open must run
    // such a loop before it returns, because the lambda refers to locals of this function.
    QTimer::singleShot(0, [&] {
        shown = seconds(t);
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    t.start();
    open();
    return shown;
}

// The SQL a dataset's read sends: its fields from its view.
QByteArray selectOf(db::TableDataset& d)
{
    // Fields A and B of view V give SELECT "A", "B" FROM "V". The quotes matter on PostgreSQL,
    // which would otherwise fold mixed-case names to lower case.
    QByteArray sql = "SELECT ";
    bool first = true;
    for (const auto& f : d.fields()) {
        sql += (first ? "\"" : ", \"") + f->fieldName().toLatin1() + '"';
        first = false;
    }
    return sql + " FROM \"" + d.tableName().toLatin1() + '"';
}

// The slowest sort of the active browser's grid by any of its columns, up or
// down, as a click on the title runs it, the repaint included.
double slowestSort(QMdiArea* area)
{
    QMdiSubWindow* sub = area->activeSubWindow();
    auto* grid = sub ? sub->widget()->findChild<TDBGrid*>(QStringLiteral("DBGrid1")) : nullptr;
    if (!grid)
        throw std::runtime_error("no browser to sort");
    // Keeps the worst of two sorts per column, not an average, so one slow column is enough to
    // miss the target.
    double slowest = 0;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder})
            slowest = std::max(slowest, timed([&] { grid->setSort(c, order); }));
    // Column -1 names no column. The call is left out of the timing.
    grid->setSort(-1, Qt::AscendingOrder);
    return slowest;
}

baseline::Read bareRead(Registry& r, const QByteArray& sql)
{
    return r.onServer() ? baseline::postgresRead(r.conninfo(), sql) : baseline::sqliteRead(r.settings().sqlitePath, sql);
}

// The bare client at its fastest on one connection: the read's seconds.
double bareFastest(Registry& r, const QByteArray& sql)
{
    // Differs from bareRead only on the server, where it takes the fastest COPY. On SQLite both
    // are the same read.
    return r.onServer() ? baseline::fastestCopy(r.conninfo(), sql) : baseline::sqliteRead(r.settings().sqlitePath, sql).seconds;
}

QString bareWhat(Registry& r)
{
    return r.onServer() ? QStringLiteral("psql \\copy or libpq COPY") : QStringLiteral("bare sqlite3_step, mapped");
}

// A target as written: 0.3, 1.5, 0.15.
QString targetText(double target)
{
    // Adds decimals until the scaled target is whole: 0.15 gives 1.5 at one decimal and 15 at two,
    // so it prints as 0.15, while 1 prints as 1.0. The tolerance absorbs binary rounding, and
    // three decimals are the limit.
    int decimals = 1;
    while (decimals < 3 && std::abs(target * std::pow(10, decimals) - std::round(target * std::pow(10, decimals))) > 1e-9)
        ++decimals;
    return QString::number(target, 'f', decimals);
}

} // namespace

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double timed(const std::function<void()>& step)
{
    QElapsedTimer t;
    t.start();
    step();
    // Run inside the clock, so that repaints and other events queued by the step count towards its
    // time.
    QCoreApplication::processEvents();
    return seconds(t);
}

void closeNextModal()
{
    // Looks again at every turn of the loop: a reload before the window
    // turns the loop too. A progress dialog is a wait's, not the one awaited.
    auto* watch = new QTimer(qApp);
    // The timer belongs to the application because this function returns before the modal opens.
    // Call it first and open the window afterwards, as opening blocks the caller.
    QObject::connect(watch, &QTimer::timeout, watch, [watch] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || qobject_cast<QProgressDialog*>(w))
            return;
        watch->deleteLater();
        // deleteLater only takes effect later, so the timer is stopped before the close, which
        // might turn the event loop and fire it again.
        watch->stop();
        w->close();
    });
    watch->start(0);
}

void add(std::vector<Row>& table, Registry& r, const QString& what, double value, double base,
         const QString& baseWhat, double target, const QString& unit)
{
    // The flags after unit keep their defaults. A caller that needs another judgement changes
    // table.back() straight afterwards.
    table.push_back({r.backend(), r.rows(), what, value, base, baseWhat, target, unit});
}

StartedProgram::StartedProgram(Registry& r)
{
    // Set before the program starts, and withdrawn by the destructor, so the object must outlive
    // all use of the program.
    qputenv("AVTO_DATABASE", r.database().toUtf8());
    if (startProgram(*qobject_cast<Application*>(qApp), program))
        throw std::runtime_error("the program did not start");
    // Without this wait the first reading of the datasets would run into the first window figures.
    program.mainWindow->waitForDatasets();
}

StartedProgram::~StartedProgram()
{
    qunsetenv("AVTO_DATABASE");
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper of the two middle
// values: 1, 2, 3, 4 gives 3. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Registry::Registry(bool server, const QByteArray& serverInfo, int rows) : postgres(server), cars(rows)
{
    std::fprintf(stderr, "avto-bench: filling %s with %d cars\n", qPrintable(backend()), rows);
    if (postgres) {
        admin = serverInfo;
        // Eight hexadecimal digits of a random UUID keep benches on one server apart. The name has
        // only lower-case letters, digits and underscores, so it needs no quoting in the SQL.
        name = "avto_bench_" + QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
        adminExec(admin, "CREATE DATABASE " + name);
        // Has to be set before settings() is called below, since database() returns it for a
        // server registry.
        info = serverInfo + " dbname=" + name;
    }
    TDataModule2 m(settings());
    if (rows > 0) {
        const QByteArray sql = fillSql(rows, postgres);
        db::install(m.ADOAvto.driver(), std::span<const QByteArray>(&sql, 1));
        // The server plans the views' and the changes' reads from its statistics.
        if (postgres) {
            const QByteArray analyze = "ANALYZE";
            db::install(m.ADOAvto.driver(), std::span<const QByteArray>(&analyze, 1));
        }
    }
}

Registry::~Registry()
{
    if (postgres) {
        // An exception leaving a destructor would end the process, so a failed drop is passed
        // over. FORCE ends sessions still connected, which would otherwise block the drop. A
        // SQLite file goes with the temporary directory.
        try {
            adminExec(admin, "DROP DATABASE " + name + " WITH (FORCE)");
        } catch (const std::exception&) {
        }
    }
}

QString Registry::database() const
{
    return postgres ? QString::fromUtf8(info) : dir.filePath(QStringLiteral("Avto.sqlite"));
}

db::ConnectionSettings Registry::settings() const
{
    return db::ConnectionSettings::fromSetting(database());
}

double Registry::textBytes()
{
    // A negative value means not yet counted. The sum is taken once and kept, so changes made to
    // the registry after the first call don't show in it.
    if (text < 0) {
        TDataModule2 m(settings());
        text = 0;
        for (db::TableDataset* d : m.tableDatasets())
            text += double(bareRead(*this, selectOf(*d)).textBytes);
    }
    return text;
}

void measureStarts(Registry& r, int runs, std::vector<Row>& table)
{
    TDataModule2 m(r.settings());
    std::vector<double> answered, opened, idle, file, peak, qt, slowest, answered2, opened2, qt2;
    for (int i = 0; i < runs; ++i) {
        // Both programs start in every run, one after the other, so a slow spell of the machine
        // touches both medians.
        const child::Result ours = child::spawn(child::programExecutable, r.database());
        const child::Result typical = child::spawn(child::qtExecutable, r.database());
        if (!ours.ok || !typical.ok)
            throw std::runtime_error("a measured start failed");
        answered.push_back(ours.answered);
        opened.push_back(ours.opened);
        idle.push_back(ours.idleAnonKb);
        file.push_back(ours.idleFileKb);
        peak.push_back(ours.peakAnonKb);
        qt.push_back(typical.answered);
        // An empty registry reports a single row, which needs neither the two-core starts nor the
        // bare reads.
        if (r.rows() == 0)
            continue;
        // A small machine's figures: both programs on two cores.
        const child::Result ours2 = child::spawn(child::programExecutable, r.database(), true);
        const child::Result typical2 = child::spawn(child::qtExecutable, r.database(), true);
        if (!ours2.ok || !typical2.ok)
            throw std::runtime_error("a measured start on two cores failed");
        answered2.push_back(ours2.answered);
        opened2.push_back(ours2.opened);
        qt2.push_back(typical2.answered);
        double longest = 0;
        for (db::TableDataset* d : m.tableDatasets())
            longest = std::max(longest, bareFastest(r, selectOf(*d)));
        // The longest single read, not the sum: reads made side by side can't finish sooner than
        // the slowest of them.
        slowest.push_back(longest);
    }
    const QString typical = QStringLiteral("Qt program, 9 QSqlQueryModel");
    if (r.rows() == 0) {
        add(table, r, QStringLiteral("start on an empty registry, datasets open"), median(opened), median(qt),
            typical, 1.0, QStringLiteral("s"));
        return;
    }
    add(table, r, QStringLiteral("start to the window answering"), median(answered), median(qt), typical, 0.3,
        QStringLiteral("s"));
    table.back().base = -median(qt);   // shown, but the target is in seconds
    add(table, r, QStringLiteral("start to all datasets open"), median(opened), median(qt), typical, 1.0,
        QStringLiteral("s"));
    add(table, r, QStringLiteral("start to all datasets open"), median(opened), median(slowest),
        bareWhat(r) + QStringLiteral(" of the slowest view"), 1.0, QStringLiteral("s"));
    add(table, r, QStringLiteral("start to the window answering, 2 cores"), median(answered2), median(qt2),
        typical + QStringLiteral(", 2 cores"), 0.3, QStringLiteral("s"));
    table.back().base = -median(qt2);
    add(table, r, QStringLiteral("start to all datasets open, 2 cores"), median(opened2), median(qt2),
        typical + QStringLiteral(", 2 cores"), 0.5, QStringLiteral("s"));
    // Kilobytes over 1024 and bytes over 1048576 both give megabytes. An idle 204800 kB is 200 MB;
    // beside 160 MB of text the ratio is 1.25, above the target of 1.0.
    add(table, r, QStringLiteral("private memory when idle (RssAnon)"), median(idle) / 1024,
        r.textBytes() / 1048576, QStringLiteral("the views' text"), 1.0, QStringLiteral("MB"));
    add(table, r, QStringLiteral("private memory at its peak during start"), median(peak) / 1024,
        median(idle) / 1024, QStringLiteral("idle"), 1.3, QStringLiteral("MB"));
    add(table, r, QStringLiteral("file-backed memory when idle (RssFile, RssShmem)"), median(file) / 1024, 0,
        QString(), 0, QStringLiteral("MB"));
    table.back().figureOnly = true;
}

void measureReads(Registry& r, int runs, std::vector<Row>& table)
{
    for (const char* name : bigViews) {
        std::vector<double> ours, bare;
        QString view;
        QByteArray select;
        for (int i = 0; i < runs; ++i) {
            // A data module of its own each time: a dataset that held rows
            // before would read only what changed since.
            TDataModule2 m(r.settings());
            auto* d = static_cast<db::TableDataset*>(m.dataset(QString::fromLatin1(name)));
            db::Dataset* const one[] = {d};
            QElapsedTimer t;
            t.start();
            db::openTogether(one);
            ours.push_back(seconds(t));
            d->close();
            // The name and the SQL are kept outside the loop because the data module that supplies
            // them dies with each run, while the row is added after the last.
            view = d->tableName();
            select = selectOf(*d);
            bare.push_back(bareFastest(r, select));
        }
        add(table, r, QStringLiteral("full read of ") + view, median(ours), median(bare), bareWhat(r), 1.0,
            QStringLiteral("s"));
    }
}

void measureWindows(Registry& r, int runs, std::vector<Row>& table)
{
    StartedProgram started(r);
    TDataModule2& m = *DataModule2;
    auto* area = started.program.mainWindow->mdiArea();

    std::vector<double> paint, sort, lookup, reload, report;
    for (int i = 0; i < runs; ++i) {
        // Leaves the car browser open and active, which slowestSort relies on. The steps of a run
        // therefore can't be reordered freely.
        paint.push_back(timed([] { mainMenuItem(QStringLiteral("Grafik1"))->trigger(); }));
        sort.push_back(slowestSort(area));
        lookup.push_back(timedModal([] { TAddTable::open(1, EditMode::Change, nullptr); }));
        mainMenuItem(QStringLiteral("N12"))->trigger();
        reload.push_back(timed([] {
            // Armed before the editor opens, since TAddTable::open blocks until its window is
            // closed.
            closeNextModal();
            TAddTable::open(1, EditMode::Add, nullptr);
        }));
        // Everything is closed and deleted before the next run, so that each paint is again that
        // of a newly opened browser.
        area->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A period that holds about a hundred thousand rows of cars of its owners.
        const int days = std::max(1, int(7000.0 * 100000 / std::max(r.rows(), 100000)));
        // At 1,000,000 cars the period is 700 days and ends on 30.11.2001; at 100,000 or fewer it
        // is 7000 days. One day is taken off because the first day counts.
        const QString to = QDate(2000, 1, 1).addDays(days - 1).toString(QStringLiteral("dd.MM.yyyy"));
        QElapsedTimer t;
        t.start();
        const QString file = reports::writeOwnerReport(m, QStringLiteral("01.01.2000"), to);
        report.push_back(seconds(t));
        QFile::remove(file);
    }
    // Called while started is alive, because the preview measure uses the running program's main
    // window.
    measurePrintPreview(r, runs, table);
    std::vector<double> bareCars;
    for (int i = 0; i < runs; ++i)
        bareCars.push_back(bareRead(r, selectOf(m.ADOAvtomobil)).seconds + bareRead(r, selectOf(m.ADOStrahovka)).seconds);
    add(table, r, QStringLiteral("car browser's first paint"), median(paint), 0, QString(), 0.3, QStringLiteral("s"));
    add(table, r, QStringLiteral("sort of the car browser by a column (the slowest)"), median(sort), 0, QString(), 0.3,
        QStringLiteral("s"));
    add(table, r, QStringLiteral("lookup over all owners opened"), median(lookup), 0, QString(), 0.3,
        QStringLiteral("s"));
    add(table, r, QStringLiteral("reload after an editor closes"), median(reload), median(bareCars),
        QStringLiteral("bare reads of cars, policies"), 1.0, QStringLiteral("s"));
    add(table, r, QStringLiteral("owner report, ~100,000 rows"), median(report), 0, QString(), 2.0,
        QStringLiteral("s"));
}

void print(const std::vector<Row>& table, QTextStream& out)
{
    out << QStringLiteral("| backend | cars | measure | avto | baseline | ratio | target | |\n");
    out << QStringLiteral("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : table) {
        // A base of -0.2 with a value of 0.1 still prints a baseline of 0.200 and a ratio of 0.50,
        // but the 0.1 is what gets compared with the target.
        const bool ratioTarget = row.base > 0;
        const double base = std::abs(row.base);
        const double ratio = base > 0 ? row.value / base : 0;
        // A figure exactly on its target passes in either direction, and a figureOnly row is never
        // marked as missed.
        const bool missed = row.figureOnly ? false
            : ratioTarget ? (row.atLeast ? ratio < row.target : ratio > row.target) : row.value > row.target;
        // Seconds to the millisecond, shares of a core to a hundredth;
        // megabytes, saves and failures whole.
        const int decimals = row.unit == QLatin1String("s") ? 3
            : row.unit == QLatin1String("%")                 ? 2
            : row.unit == QLatin1String("B/row")             ? 1
                                                             : 0;
        const QString value = QString::number(row.value, 'f', decimals) + ' ' + row.unit;
        const QString baseText = base > 0 ? QString::number(base, 'f', decimals) + ' '
                + row.unit + QStringLiteral(" (") + row.baseWhat + ')'
                                          : QStringLiteral("—");
        // Units shown without decimals print the target as a plain number, so a target of 0 reads
        // as 0 and not 0.0.
        const QString target = row.figureOnly ? QStringLiteral("—")
            : ratioTarget
            ? (row.atLeast ? QStringLiteral("≥ %1 ×") : QStringLiteral("≤ %1 ×")).arg(targetText(row.target))
            : QStringLiteral("≤ %1 %2").arg(decimals ? targetText(row.target) : QString::number(row.target), row.unit);
        out << "| " << row.backend << " | " << QLocale::c().toString(row.rows) << " | " << row.what << " | " << value
            << " | " << baseText << " | " << (base > 0 ? QString::number(ratio, 'f', 2) : QStringLiteral("—"))
            << " | " << target << " | " << (missed ? QStringLiteral("missed") : QString()) << " |\n";
    }
    out.flush();
}

} // namespace bench
