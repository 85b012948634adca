#pragma once

#include "connectionsettings.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestDb;

// Logins of the test server, each in one of the program's roles or in none,
// that reach it over local TCP with a password, the way a person's login
// does: the passwords are in a ~/.pgpass of the test's own (PGPASSFILE).
// The logins go again with it; the connections as them must go first.
class TestLogins {
public:
    TestLogins();
    ~TestLogins();
    TestLogins(const TestLogins&) = delete;
    TestLogins& operator=(const TestLogins&) = delete;

    // A new login in `role` ("avto_clerk"), or in none when empty; its name.
    // `attributes` go into its CREATE ROLE ("CREATEDB").
    QString make(const QString& role, const QString& attributes = {});
    // What opens the database of `db` as `login`.
    db::ConnectionSettings as(const TestDb& db, const QString& login) const;
    // The same as a libpq connection string.
    QByteArray conninfo(const TestDb& db, const QString& login) const;

private:
    QTemporaryDir dir;
    QByteArray foundPassFile;
    bool hadPassFile = false;
    QStringList made;
};
