#include "measures.h"

#include "changewatch.h"
#include "dataset.h"
#include "liverefresh.h"
#include "programwindows.h"
#include "session.h"
#include "tdatamodule2.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/resource.h>

namespace bench {

namespace {

// Another program's connection to the registry, committing one statement at a time.
class OtherProgram {
public:
    explicit OtherProgram(Registry& r) : server(r.onServer())
    {
        if (server) {
            pg = PQconnectdb(r.conninfo().constData());
            if (PQstatus(pg) != CONNECTION_OK)
                throw std::runtime_error(PQerrorMessage(pg));
        } else if (sqlite3_open_v2(r.settings().sqlitePath.toUtf8().constData(), &file, SQLITE_OPEN_READWRITE,
                                   nullptr) != SQLITE_OK) {
            throw std::runtime_error("the other program cannot open the file");
        } else {
            // A write that meets a lock held by the program waits up to 10 s for it instead of
            // failing at once.
            sqlite3_busy_timeout(file, 10000);
        }
    }
    ~OtherProgram()
    {
        // Only one of the two handles was opened; both calls accept the null one and do nothing.
        PQfinish(pg);
        sqlite3_close(file);
    }
    // No transaction is opened here, so a plain statement is committed by the time this returns.
    // On the server, a statement that returns rows counts as failed.
    void commit(const QByteArray& sql)
    {
        if (server) {
            PGresult* res = PQexec(pg, sql.constData());
            const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
            PQclear(res);
            if (!ok)
                throw std::runtime_error(PQerrorMessage(pg));
        } else if (sqlite3_exec(file, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(file));
        }
    }

private:
    bool server;
    PGconn* pg = nullptr;
    sqlite3* file = nullptr;
};

// User and system time of the whole process, all threads together, so background readers count
// too.
double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Waits in an event loop, so the program's timers and refreshes keep working; a plain sleep would
// stop them on this thread.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Picks a measured value without interpolating: of 20 values at p = 0.95, index 19, the largest.
// The cap keeps p = 1 inside the list.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Another login sends forged notices, one transaction each, for a few
// seconds: the server does the sending, so this process's time is the program's.
void measureNoticeFlood(Registry& r, LiveRefresh& live, std::vector<Row>& table)
{
    constexpr int floodSeconds = 5;
    PGconn* flood = PQconnectdb(r.conninfo().constData());
    if (PQstatus(flood) != CONNECTION_OK) {
        PQfinish(flood);
        throw std::runtime_error("the flood cannot connect");
    }
    while (live.reading())
        runFor(10);
    int reads = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&live, &LiveRefresh::registryChanged, [&reads] { ++reads; });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const QByteArray sql = "DO $$ DECLARE until timestamptz := clock_timestamp() + interval '"
        + QByteArray::number(floodSeconds)
        + " s'; BEGIN WHILE clock_timestamp() < until LOOP PERFORM pg_notify('avto_revision', '0'); COMMIT; "
          "END LOOP; END $$";
    if (!PQsendQuery(flood, sql.constData())) {
        PQfinish(flood);
        throw std::runtime_error("the flood was not sent");
    }
    // Its end is looked for on the socket between the program's events.
    bool done = false;
    while (!done) {
        runFor(50);
        if (!PQconsumeInput(flood))
            break;
        while (!done && !PQisBusy(flood)) {
            PGresult* res = PQgetResult(flood);
            done = res == nullptr;
            PQclear(res);
        }
    }
    const double flooded = seconds(clock);
    runFor(2 * db::ChangeWatch::serverRestMs);
    const double share = (cpuSeconds() - cpuBefore) / seconds(clock);
    QObject::disconnect(counting);
    PQfinish(flood);
    add(table, r,
        QStringLiteral("CPU while another login floods forged notices, %1 s (share of one core)").arg(floodSeconds),
        share * 100, 0, QString(), 5, QStringLiteral("%"));
    add(table, r, QStringLiteral("revision reads a second during that flood"), reads / flooded, 0, QString(),
        1000.0 / db::ChangeWatch::serverRestMs, QString());
}

} // namespace

void measureRefresh(Registry& r, int runs, int idleSeconds, std::vector<Row>& table)
{
    StartedProgram started(r);
    TDataModule2& m = *DataModule2;
    mainMenuItem(QStringLiteral("Grafik1"))->trigger();
    mainMenuItem(QStringLiteral("N12"))->trigger();
    QCoreApplication::processEvents();
    LiveRefresh* live = m.followChanges();
    runFor(2 * db::ChangeWatch::fileIntervalMs);
    while (live->reading())
        runFor(20);

    // Idle: the registry unchanged, the windows open.
    const double cpuBefore = cpuSeconds();
    QElapsedTimer idle;
    idle.start();
    runFor(idleSeconds * 1000);
    const double idleShare = (cpuSeconds() - cpuBefore) / seconds(idle);
    add(table, r, QStringLiteral("idle CPU, registry unchanged, %1 s (share of one core)").arg(idleSeconds),
        idleShare * 100, 0, QString(), 0.5, QStringLiteral("%"));

    // Another program changes the current car; the time until the car list shows it.
    db::Dataset& cars = m.ADOAvtomobil;
    cars.setRecNo(cars.recordCount() / 2);
    const QByteArray key = cars.fieldByName("ID_AM").asString().toUtf8();
    OtherProgram other(r);
    std::vector<double> latencies, mainTimes;
    const int samples = std::max(20, runs * 10);
    for (int i = 0; i < samples; ++i) {
        // A pause of its own before each, so that commits fall anywhere in the file's interval.
        runFor(int(QRandomGenerator::global()->bounded(db::ChangeWatch::fileIntervalMs)));
        const QString year = QString::number(1900 + i % 100);
        QElapsedTimer since;
        other.commit("UPDATE \"Avtomobil\" SET \"God\" = '" + year.toLatin1() + "' WHERE \"ID_AM\" = '" + key + "'");
        since.start();
        while (cars.fieldByName("God").asString() != year || cars.fieldByName("ID_AM").asString().toUtf8() != key) {
            if (since.elapsed() > 10000)
                throw std::runtime_error("the change was not shown within 10 s");
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        latencies.push_back(seconds(since));
        mainTimes.push_back(live->lastRoundMainSeconds());
        while (live->reading())
            runFor(10);
    }
    add(table, r, QStringLiteral("another program's commit to the change shown, median"), median(latencies), 0,
        QString(), 0.5, QStringLiteral("s"));
    add(table, r, QStringLiteral("another program's commit to the change shown, 95th percentile"),
        percentile(latencies, 0.95), 0, QString(), 1, QStringLiteral("s"));
    add(table, r, QStringLiteral("main thread's time of a refresh after one car changed"), median(mainTimes), 0,
        QString(), 0.05, QStringLiteral("s"));
    if (r.onServer())
        measureNoticeFlood(r, *live, table);
}

} // namespace bench
