#pragma once

#include "connectionsettings.h"

#include <QByteArray>

class TestDb;

// The program on a test server database as one of the registry's roles, or
// as a role in none of them: the connection settings of the test database
// with the session's current role set at connection, so that every right is
// checked as that role's.
class RightsLogin {
public:
    // `role`: "avto_reader", "avto_clerk", "avto_supervisor", or any other
    // name for a role in none of them, made if it does not exist.
    RightsLogin(TestDb& db, const QByteArray& role);

    const db::ConnectionSettings& settings() const { return conn; }

private:
    db::ConnectionSettings conn;
};
