/*
 * Creates throwaway roles on the test server and lets libpq log in as them with passwords from a
 * file it writes. The constructor points PGPASSFILE at that file for the whole process, so it must
 * run before the logins connect. make creates a role and appends its password; conninfo and as
 * build the settings that lead libpq to that line. The destructor drops the roles and restores the
 * variable.
 */
#include "testlogins.h"

#include "conninfo.h"
#include "dberror.h"
#include "othersession.h"
#include "testdb.h"

#include <QFile>
#include <QUuid>

namespace {

QByteArray serverAdmin()
{
    return qgetenv("AVTO_TEST_PG") + " dbname=postgres";
}

void runAsAdmin(const QByteArray& sql)
{
    OtherSession admin(serverAdmin());
    if (const auto failure = admin.run(sql))
        throw db::DbError(*failure);
}

QString randomHex(int length) { return QUuid::createUuid().toString(QUuid::Id128).left(length); }

} // namespace

TestLogins::TestLogins()
    : foundPassFile(qgetenv("PGPASSFILE")), hadPassFile(qEnvironmentVariableIsSet("PGPASSFILE"))
{
    const QString file = dir.filePath(QStringLiteral("pgpass"));
    QFile pass(file);
    // libpq ignores a password file that group or others may read.
    if (!pass.open(QIODevice::WriteOnly) || !pass.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        qFatal("cannot write %s", qPrintable(file));
    qputenv("PGPASSFILE", QFile::encodeName(file));
}

TestLogins::~TestLogins()
{
    for (const QString& login : made) {
        try {
            runAsAdmin("DROP ROLE IF EXISTS " + login.toUtf8());
        } catch (const db::DbError&) {
        }
    }
    // An empty variable and an unset one read alike through qgetenv, hence the separate flag.
    if (hadPassFile)
        qputenv("PGPASSFILE", foundPassFile);
    else
        qunsetenv("PGPASSFILE");
}

// The role loses its first five characters: "avto_clerk" gives a name such as
// avto_t_clerk_1a2b3c4d, in lower case, so the server keeps it as the password file spells it.
QString TestLogins::make(const QString& role, const QString& attributes)
{
    // Names and passwords of letters and digits only: they go into the statement.
    const QString login = QStringLiteral("avto_t_%1_%2").arg(role.isEmpty() ? QStringLiteral("none") : role.mid(5),
                                                             randomHex(8));
    const QString password = randomHex(20);
    runAsAdmin(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' %3 %4")
                   .arg(login, password, role.isEmpty() ? QString() : QStringLiteral("IN ROLE ") + role, attributes)
                   .toUtf8());
    made << login;
    QFile pass(qEnvironmentVariable("PGPASSFILE"));
    // Host, port and user must match what conninfo() gives, or libpq finds no password; the
    // database is left as a wildcard.
    const QByteArray port = db::ConnInfo::parse(qgetenv("AVTO_TEST_PG")).value("port").toUtf8();
    if (!pass.open(QIODevice::Append) || pass.write("127.0.0.1:" + port + ":*:" + login.toUtf8() + ':'
                                                    + password.toUtf8() + '\n') < 0)
        qFatal("cannot write %s", qPrintable(pass.fileName()));
    return login;
}

QByteArray TestLogins::conninfo(const TestDb& db, const QString& login) const
{
    const db::ConnInfo server = db::ConnInfo::parse(db.settings().conninfo);
    return "host=127.0.0.1 port=" + server.value("port").toUtf8() + " dbname=" + server.value("dbname").toUtf8()
         + " user=" + login.toUtf8();
}

db::ConnectionSettings TestLogins::as(const TestDb& db, const QString& login) const
{
    db::ConnectionSettings settings = db.settings();
    settings.conninfo = conninfo(db, login);
    return settings;
}
