/*
 * Sorts one text setting into a database file or a server's connection string, by its form alone
 * and without touching the disk or the network, and gives either a name fit for messages.
 */
#include "connectionsettings.h"

#include "conninfo.h"
#include "dberror.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace db {

QString ConnectionSettings::defaultSqlitePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Avto.sqlite"));
}

ConnectionSettings ConnectionSettings::sqlite(const QString& path)
{
    ConnectionSettings s;
    s.backend = Backend::Sqlite;
    s.sqlitePath = path;
    return s;
}

ConnectionSettings ConnectionSettings::fromSetting(const QString& setting)
{
    const QString text = setting.trimmed();
    // host=db1 names a server; /data/a=b.sqlite is a file, as only letters and underscores may
    // stand before the sign. A bare a=b.sqlite counts as a server string, ./a=b.sqlite does not.
    static const QRegularExpression keyValue(QStringLiteral("^[A-Za-z_]+\\s*="));
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://"))
        || keyValue.match(text).hasMatch()) {
        ConnectionSettings s;
        s.backend = Backend::Postgres;
        s.conninfo = text.toUtf8();
        return s;
    }
    return sqlite(text.isEmpty() ? defaultSqlitePath() : text);
}

ConnectionSettings ConnectionSettings::fromEnvironment()
{
    return fromSetting(qEnvironmentVariable("AVTO_DATABASE"));
}

QString ConnectionSettings::describe() const
{
    if (backend == Backend::Sqlite)
        return sqlitePath;
    QString host, dbname;
    try {
        const ConnInfo info = ConnInfo::parse(conninfo);
        // Scrubbed because a badly written string can carry pieces of the password into these
        // words.
        host = info.scrub(info.value("host"));
        dbname = info.scrub(info.value("dbname"));
    } catch (const DbError&) {
        // A string that cannot be read names no server worth showing.
    }
    if (dbname.isEmpty())
        dbname = QString::fromLatin1(ConnInfo::defaultDatabase);
    // Both values go in with one arg() call, so a %2 inside the host is not replaced.
    return QStringLiteral("PostgreSQL %1/%2").arg(host.isEmpty() ? QStringLiteral("(local)") : host, dbname);
}

} // namespace db
