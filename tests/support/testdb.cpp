/*
 * Makes a database for one test on either backend, runs plain SQL on it outside the program's
 * layer, and removes it afterwards. The constructor settles `conn`, which exec, scalar and columns
 * then connect with; openModule takes the same settings to put the program's data module on that
 * database. Every direct call opens and closes a connection of its own, so a transaction left open
 * in one call is rolled back and never reaches the next.
 */
#include "testdb.h"

#include "dberror.h"
#include "installer.h"
#include "tdatamodule2.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTest>
#include <QUuid>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

QByteArray serverConninfo()
{
    return qgetenv("AVTO_TEST_PG");
}

// Runs one statement on a libpq connection string; throws on failure.
QString pgRun(const QByteArray& conninfo, const QByteArray& sql)
{
    PGconn* c = PQconnectdb(conninfo.constData());
    if (PQstatus(c) != CONNECTION_OK) {
        // Copied before PQfinish, which frees the connection's message.
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        throw db::DbError(msg);
    }
    // The tests' texts are UTF-8 whatever the database's encoding.
    if (PQsetClientEncoding(c, "UTF8") != 0) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        throw db::DbError(msg);
    }
    // Several statements in one string run as a single transaction unless they contain their own
    // BEGIN or COMMIT. CREATE DATABASE and DROP DATABASE refuse to run in a transaction block, so
    // each is sent alone.
    PGresult* r = PQexec(c, sql.constData());
    const ExecStatusType st = PQresultStatus(r);
    QString out;
    // Only the first column of the first row is kept; no rows and a NULL value both come out as an
    // empty string.
    if (st == PGRES_TUPLES_OK && PQntuples(r) > 0)
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    const QString msg = QString::fromUtf8(PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(c);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
        throw db::DbError(msg);
    return out;
}

QByteArray withDbname(const QByteArray& conninfo, const QByteArray& name)
{
    // libpq keeps the last value of a repeated keyword, so `name` wins over a dbname already in
    // the string. This needs the keyword=value form, not a URI.
    return conninfo + " dbname=" + name;
}

} // namespace

bool TestDb::postgresAvailable()
{
    return !serverConninfo().isEmpty();
}

void TestDb::backendData()
{
    // The enum crosses the data table as an int, and currentBackend() casts it back.
    QTest::addColumn<int>("backend");
    QTest::newRow("sqlite") << int(Backend::Sqlite);
    if (postgresAvailable())
        QTest::newRow("postgresql") << int(Backend::Postgres);
    else if (qgetenv("CI") == "true")
        QFAIL("CI=true but AVTO_TEST_PG names no PostgreSQL server");
}

TestDb::Backend TestDb::currentBackend()
{
    QFETCH_GLOBAL(int, backend);
    return Backend(backend);
}

TestDb::TestDb(Backend backend, const QByteArray& encoding) : kind(backend)
{
    if (kind == Backend::Sqlite) {
        conn = db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite")));
        // An encoding sticks once the file holds a table; none is left.
        if (encoding != "UTF8")
            exec("PRAGMA encoding = '" + QString::fromLatin1(encoding) + "'; CREATE TABLE t (a); DROP TABLE t");
        return;
    }
    // Sixteen of the 32 hex digits after the 7-character prefix make 23 characters, within
    // PostgreSQL's 63-byte limit for names. Lower-case letters, digits and underscores need no
    // quoting in the statements below.
    dbName = "avto_t_" + QUuid::createUuid().toString(QUuid::Id128).left(16).toLatin1();
    // template0 may be copied with an encoding other than its own, and the C locale goes with any
    // encoding.
    pgRun(withDbname(serverConninfo(), "postgres"), "CREATE DATABASE " + dbName + " TEMPLATE template0 ENCODING '" + encoding + "'"
              + (encoding == "UTF8" ? "" : " LOCALE 'C'"));
    conn.backend = db::ConnectionSettings::Backend::Postgres;
    conn.conninfo = withDbname(serverConninfo(), dbName);
}

TestDb::~TestDb()
{
    if (kind == Backend::Postgres && !dbName.isEmpty()) {
        try {
            // A database cannot be dropped from a session inside it, hence the connection to
            // "postgres". FORCE ends sessions that are still open on it.
            pgRun(withDbname(serverConninfo(), "postgres"), "DROP DATABASE IF EXISTS " + dbName + " WITH (FORCE)");
        } catch (const db::DbError&) {
        }
    }
}

void TestDb::exec(const QString& sql)
{
    if (kind == Backend::Postgres) {
        pgRun(conn.conninfo, sql.toUtf8());
        return;
    }
    sqlite3* h = nullptr;
    sqlite3_open(conn.sqlitePath.toUtf8().constData(), &h);
    char* err = nullptr;
    const int rc = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString msg = QString::fromUtf8(err ? err : "");
    sqlite3_free(err);
    sqlite3_close(h);
    if (rc != SQLITE_OK)
        throw db::DbError(msg);
}

QString TestDb::scalar(const QString& sql)
{
    if (kind == Backend::Postgres)
        return pgRun(conn.conninfo, sql.toUtf8());
    sqlite3* h = nullptr;
    sqlite3_open(conn.sqlitePath.toUtf8().constData(), &h);
    sqlite3_stmt* st = nullptr;
    QString out;
    // Only the first statement of the text is prepared, unlike exec(), which runs them all.
    if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // Read before finalize and close, while the handle still holds the message.
    const QString msg = QString::fromUtf8(sqlite3_errmsg(h));
    const bool failed = !st;
    sqlite3_finalize(st);
    sqlite3_close(h);
    if (failed)
        throw db::DbError(msg);
    return out;
}

QStringList TestDb::columns(const QString& sql)
{
    QStringList names;
    if (kind == Backend::Postgres) {
        PGconn* c = PQconnectdb(conn.conninfo.constData());
        PGresult* r = PQexec(c, sql.toUtf8().constData());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        const QString msg = QString::fromUtf8(PQresultErrorMessage(r));
        for (int i = 0; ok && i < PQnfields(r); ++i)
            names << QString::fromUtf8(PQfname(r, i));
        PQclear(r);
        PQfinish(c);
        if (!ok)
            throw db::DbError(msg);
        return names;
    }
    sqlite3* h = nullptr;
    sqlite3_open(conn.sqlitePath.toUtf8().constData(), &h);
    sqlite3_stmt* st = nullptr;
    // Preparing is enough to know the column names, so SQLite never runs the query; the PostgreSQL
    // branch above does execute it.
    const bool ok = sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK;
    const QString msg = QString::fromUtf8(sqlite3_errmsg(h));
    for (int i = 0; ok && i < sqlite3_column_count(st); ++i)
        names << QString::fromUtf8(sqlite3_column_name(st, i));
    sqlite3_finalize(st);
    sqlite3_close(h);
    if (!ok)
        throw db::DbError(msg);
    return names;
}

QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // An empty file still gives a 32-byte digest, so an empty result means that the file could not
    // be opened.
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool registryCommitted(const QString& path)
{
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    // Opening read-only never creates a missing file. The timeout waits up to 1000 ms for a
    // writer's lock, and a creation not yet committed shows this connection no table or no rows,
    // hence false.
    const bool done = sqlite3_open_v2(path.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_busy_timeout(h, 1000) == SQLITE_OK
        && sqlite3_prepare_v2(h, "SELECT count(*) FROM \"TipK\"", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
    // Both calls accept null, so they clean up wherever the chain above stopped; a failed open can
    // still leave a handle to close.
    sqlite3_finalize(st);
    sqlite3_close(h);
    return done;
}

std::unique_ptr<TDataModule2> openModule(const db::ConnectionSettings& settings, bool openDatasets)
{
    auto m = std::make_unique<TDataModule2>(settings);
    // The global does not own the module: it must be reset when the returned pointer frees it, as
    // TestModule does.
    DataModule2 = m.get();
    // Tests start alike on both backends: a new server database gets the
    // starter lists that a new embedded one is created with.
    if (m->ADOAvto.created() && settings.backend == db::ConnectionSettings::Backend::Postgres) {
        const auto scripts = TDataModule2::contractScripts(QStringLiteral("postgresql"), true);
        const auto contract = TDataModule2::contractScripts(QStringLiteral("postgresql"), false);
        // Skips as many scripts as the contract alone has, so the longer list must begin with
        // those same scripts: with 5 against 3, the last 2 would run.
        db::install(m->ADOAvto.driver(), std::span<const QByteArray>(scripts).subspan(contract.size()));
    }
    if (openDatasets)
        for (db::Dataset* d : std::initializer_list<db::Dataset*>{
                 &m->ADOAvtomobil, &m->ADOAvtovladelec, &m->ADOCvet, &m->ADOMarka, &m->ADOModel,
                 &m->ADOStrahovayaK, &m->ADOStrahovka, &m->ADOTipK, &m->ADOTipSS, &m->VSPStrahS})
            d->setActive(true);
    return m;
}
