/*
 * Times the bare SQLite and PostgreSQL clients on a query, to give the program's own figures
 * something to be divided by. Each function opens a connection or client of its own and is done
 * with it before returning, so the calls share no state. The two reads and postgresCopy start the
 * clock once connected; psqlCopy starts it before the process is launched. The copies report a
 * failure as 0 seconds, and fastestCopy relies on that to tell a failed copy from a fast one.
 */
#include "baselines.h"

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace baseline {

Read sqliteRead(const QString& path, const QByteArray& sql)
{
    Read out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // SQLite's fastest page access: the file mapped (as far as the build
    // allows), a page cache as large as helps.
    sqlite3_exec(db, "PRAGMA mmap_size = 4294967296; PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
    const int columns = sqlite3_column_count(st);
    std::int64_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++out.rows;
        for (int c = 0; c < columns; ++c) {
            // The text is asked for before its length: the first call converts the cell to UTF-8,
            // and the second then counts the bytes of that form. A NULL cell gives a null pointer
            // and adds 0.
            const unsigned char* text = sqlite3_column_text(st, c);
            bytes += text ? sqlite3_column_bytes(st, c) : 0;
        }
    }
    sqlite3_finalize(st);
    out.seconds = double(t.nsecsElapsed()) / 1e9;
    out.textBytes = bytes;
    sqlite3_close(db);
    return out;
}

Read postgresRead(const QByteArray& conninfo, const QByteArray& sql)
{
    Read out;
    PGconn* c = PQconnectdb(conninfo.constData());
    QElapsedTimer t;
    t.start();
    PGresult* r = PQexec(c, sql.constData());
    const int rows = PQntuples(r), columns = PQnfields(r);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < columns; ++col)
            out.textBytes += PQgetlength(r, row, col);
    out.rows = rows;
    PQclear(r);
    out.seconds = double(t.nsecsElapsed()) / 1e9;
    PQfinish(c);
    return out;
}

double psqlCopy(const QByteArray& conninfo, const QByteArray& sql)
{
    QProcess psql;
    QElapsedTimer t;
    t.start();
    psql.start(QStringLiteral("psql"), {QString::fromUtf8(conninfo), QStringLiteral("-X"), QStringLiteral("-q"),
                                        QStringLiteral("-c"),
                                        QStringLiteral("\\copy (%1) TO '/dev/null'").arg(QString::fromUtf8(sql))});
    // A psql that cannot be started, runs past ten minutes or exits with an error counts as no
    // measurement, not as a very quick one.
    if (!psql.waitForFinished(600000) || psql.exitCode() != 0)
        return 0;
    return double(t.nsecsElapsed()) / 1e9;
}

double postgresCopy(const QByteArray& conninfo, const QByteArray& sql)
{
    PGconn* c = PQconnectdb(conninfo.constData());
    QElapsedTimer t;
    t.start();
    const QByteArray copy = "COPY (" + sql + ") TO STDOUT";
    PGresult* r = PQexec(c, copy.constData());
    bool ok = PQresultStatus(r) == PGRES_COPY_OUT;
    PQclear(r);
    char* line = nullptr;
    int n = 0;
    // PQgetCopyData gives the length of each row, then -1 at the end of the data or -2 on an
    // error, so n must be -1 for the time to count.
    while (ok && (n = PQgetCopyData(c, &line, 0)) > 0)
        PQfreemem(line);
    // The command's final status comes only after the data, and an error the server meets late in
    // the copy shows up here.
    while (ok && (r = PQgetResult(c))) {
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    PQfinish(c);
    return ok && n == -1 ? seconds : 0;
}

double fastestCopy(const QByteArray& conninfo, const QByteArray& sql)
{
    const double a = psqlCopy(conninfo, sql), b = postgresCopy(conninfo, sql);
    // With 2.5 and 3.1 the result is 2.5; with 0 and 3.1 one copy failed and the maximum picks
    // 3.1; with both failed it is 0.
    return a > 0 && b > 0 ? std::min(a, b) : std::max(a, b);
}

} // namespace baseline
