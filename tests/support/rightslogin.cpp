/*
 * Copies the test database's settings and adds a role option to the copy's connection string.
 */
#include "rightslogin.h"

#include "testdb.h"

RightsLogin::RightsLogin(TestDb& db, const QByteArray& role) : conn(db.settings())
{
    // Roles belong to the whole server, so one left by an earlier test is accepted.
    if (!role.startsWith("avto_"))
        db.exec(QStringLiteral("DO $$ BEGIN CREATE ROLE \"%1\" NOLOGIN; "
                               "EXCEPTION WHEN duplicate_object THEN NULL; END $$")
                    .arg(QString::fromLatin1(role)));
    conn.conninfo += " options='-c role=" + role + "'";
}
