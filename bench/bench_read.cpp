// Reads the cars view of a registry of a million cars through the program's
// data layer and through the bare client library, and compares time and memory.
#include "dberror.h"
#include "registryfill.h"
#include "tdatamodule2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace {

// Both raw reads select these ten columns, and their loops count to 10, so a column added here
// needs the loops changed too.
const char* const carColumns =
    "\"ID_AM\", \"God\", \"DataAM\", \"Gosnomer\", \"ID_M\", \"NameM\", \"ID_AV\", \"FIO\", \"ID_C\", \"NameC\"";

// Takes the number from the VmRSS line of Linux's process status: "VmRSS:   20480 kB" loses its
// six-character label and its padding, and the first word left gives 20480. Where the file or the
// line is missing the result is 0.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Copies every cell into a string of its own, so the time covers keeping the data and not just
// stepping over it, as the data layer also holds its rows after opening. `cells` returns how many
// were kept.
double rawSqlite(const QString& path, std::size_t& cells)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The same page access as the program's own connection.
    sqlite3_exec(db, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT ") + carColumns + " FROM \"VAvtomobil\"";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    std::vector<std::string> kept;
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 10; ++c)
            kept.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                              std::size_t(sqlite3_column_bytes(st, c)));
    sqlite3_finalize(st);
    const double s = double(t.nsecsElapsed()) / 1e9;
    cells = kept.size();
    sqlite3_close(db);
    return s;
}

// The counterpart of rawSqlite. PQexec holds the whole result before the copying starts, and the
// clock runs on until that result is released; connecting is left out of the time.
double rawPostgres(const QByteArray& conninfo, std::size_t& cells)
{
    PGconn* c = PQconnectdb(conninfo.constData());
    QElapsedTimer t;
    t.start();
    PGresult* r = PQexec(c, (QByteArray("SELECT ") + carColumns + " FROM \"VAvtomobil\"").constData());
    std::vector<std::string> kept;
    for (int row = 0; row < PQntuples(r); ++row)
        for (int col = 0; col < 10; ++col)
            kept.emplace_back(PQgetvalue(r, row, col), std::size_t(PQgetlength(r, row, col)));
    PQclear(r);
    const double s = double(t.nsecsElapsed()) / 1e9;
    cells = kept.size();
    PQfinish(c);
    return s;
}

// One opening of the cars list. rssKb is the growth of the whole process, while bytes is what the
// snapshot says of its own size, so the two need not agree.
struct Measure {
    double seconds;
    long rssKb;
    std::size_t bytes;
    int rows;
};

// Builds a new data module for each call, so the list is opened afresh each time. The memory
// baseline is taken after the module exists, which leaves its connection and setup out of the
// growth.
Measure layer(const db::ConnectionSettings& settings)
{
    TDataModule2 m(settings);
    const long before = residentKb();
    QElapsedTimer t;
    t.start();
    m.ADOAvtomobil.setActive(true);
    // Values in braces are evaluated from left to right, so the clock is read first and the
    // reading of the status file is not counted in the time.
    Measure out{double(t.nsecsElapsed()) / 1e9, residentKb() - before, m.ADOAvtomobil.snapshot().bytes(),
                m.ADOAvtomobil.recordCount()};
    return out;
}

// The fastest of three openings, with the largest memory growth seen.
Measure bestOfThree(const db::ConnectionSettings& settings)
{
    // The huge starting time lets the first opening replace it.
    Measure best{1e9, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const Measure m = layer(settings);
        if (m.seconds < best.seconds)
            best = {m.seconds, best.rssKb, m.bytes, m.rows};
        // Kept apart from the fastest run, because a later opening may reuse memory the process
        // already holds and show little growth. With growths of 300, 20 and 10 MB the figure stays
        // 300, whichever run was fastest.
        best.rssKb = std::max(best.rssKb, m.rssKb);
    }
    return best;
}

// The ratio is the data layer's time over the raw one: 0.5 s raw and 0.6 s through the layer print
// as 1.20 x raw.
void report(const char* backend, double raw, const Measure& ours)
{
    std::printf("%-10s rows %d: raw read %.3f s, data layer %.3f s (%.2f x raw), snapshot %.1f MB, resident +%.1f MB\n",
                backend, ours.rows, raw, ours.seconds, ours.seconds / raw, double(ours.bytes) / 1e6,
                double(ours.rssKb) / 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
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
        QTemporaryDir dir;
        const auto settings = db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite")));
        {
            // The filling module is closed at the end of this block, before any read is timed.
            TDataModule2 m(settings);
            const QByteArray sql = fillSql(rows, false);
            m.ADOAvto.driver().install(std::span<const QByteArray>(&sql, 1));
        }
        std::size_t cells = 0;
        double best = 1e9;
        // The raw read gets three tries and keeps its fastest, the same terms bestOfThree gives
        // the data layer.
        for (int i = 0; i < 3; ++i)
            best = std::min(best, rawSqlite(settings.sqlitePath, cells));
        report("SQLite", best, bestOfThree(settings));

        if (!pg.isEmpty()) {
            // The random part lets several runs share a server. The administrative connection goes
            // to the postgres database, since the new one cannot be dropped from a session inside
            // it.
            const QByteArray name = "avto_bench_" + QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1();
            PGconn* admin = PQconnectdb((pg + " dbname=postgres").constData());
            PQclear(PQexec(admin, ("CREATE DATABASE " + name).constData()));
            db::ConnectionSettings server;
            server.backend = db::ConnectionSettings::Backend::Postgres;
            server.conninfo = pg + " dbname=" + name;
            {
                TDataModule2 m(server);
                const QByteArray sql = fillSql(rows, true);
                m.ADOAvto.driver().install(std::span<const QByteArray>(&sql, 1));
            }
            // Reset, or a faster SQLite time would stand in for PostgreSQL's.
            best = 1e9;
            for (int i = 0; i < 3; ++i)
                best = std::min(best, rawPostgres(server.conninfo, cells));
            report("PostgreSQL", best, bestOfThree(server));
            PQclear(PQexec(admin, ("DROP DATABASE " + name + " WITH (FORCE)").constData()));
            PQfinish(admin);
        }
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "bench_read: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
