#pragma once

#include <QByteArray>
#include <QString>

namespace db {

// Where the registry lives. By default the embedded SQLite file Avto.sqlite in
// the user's data folder; the environment variable AVTO_DATABASE names another
// SQLite file or, as a postgresql:// URI or libpq key=value words, a server.
struct ConnectionSettings {
    enum class Backend { Sqlite, Postgres };

    Backend backend = Backend::Sqlite;
    QString sqlitePath;     // SQLite: the database file
    QByteArray conninfo;    // PostgreSQL: the connection string, which may hold a password
    // SQLite: how long a write waits for another program that holds the file's
    // write lock before it fails; PostgreSQL: how long the install and the
    // upgrade wait for another session's install lock.
    int lockTimeoutMs = 10000;

    static ConnectionSettings fromEnvironment();
    static ConnectionSettings fromSetting(const QString& setting);
    static ConnectionSettings sqlite(const QString& path);
    static QString defaultSqlitePath();

    // For messages: the file, or the server's host and database, never a password.
    QString describe() const;
};

} // namespace db
