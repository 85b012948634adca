#pragma once

#include "connectionsettings.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class TDataModule2;

// A fresh database for one test, on SQLite (a file in a temporary folder) or
// on the PostgreSQL server named by AVTO_TEST_PG (a database of its own that
// is dropped afterwards). Tests run once per backend through backendData().
class TestDb {
public:
    enum class Backend { Sqlite, Postgres };

    // Adds the global data rows "sqlite" and, when a server is configured,
    // "postgresql". With CI=true a missing server is a failure, not a skip.
    static void backendData();
    static Backend currentBackend();   // from QFETCH_GLOBAL("backend")
    static bool postgresAvailable();

    // `encoding`: of a new server database (with the C locale when not UTF8)
    // or of the empty file ("UTF-16le").
    explicit TestDb(Backend backend, const QByteArray& encoding = "UTF8");
    ~TestDb();

    const db::ConnectionSettings& settings() const { return conn; }
    Backend backend() const { return kind; }

    // Runs SQL directly on the test database, outside the program's layer.
    void exec(const QString& sql);
    QString scalar(const QString& sql);
    // The column names of a query's result, in order.
    QStringList columns(const QString& sql);

private:
    Backend kind;
    db::ConnectionSettings conn;
    QTemporaryDir dir;
    QByteArray dbName;
};

// The SHA-256 of a file's bytes; empty when it cannot be read. Only while no
// connection of this process is open on the file: closing any descriptor of
// it would drop the process's SQLite locks.
QByteArray fileDigest(const QString& path);

// Whether another program reading the embedded registry at path finds its
// creation committed, starter lists and all: the last thing a first start
// writes before it shows its window.
bool registryCommitted(const QString& path);

// Makes the global data module with the datasets open, as the main window's
// first showing leaves them. A new database has the starter lists on either
// backend. Tests hold theirs through TestModule, which puts the global back.
std::unique_ptr<TDataModule2> openModule(const db::ConnectionSettings& settings, bool openDatasets = true);
