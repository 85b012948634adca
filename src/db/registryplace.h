#pragma once

#include "driver.h"

namespace db {

class Connection;

// The highest of the program's roles that a server's login holds; the
// registry's owner (or a superuser) keeps every right. A file has no roles.
enum class LoginRole { None, Reader, Clerk, Supervisor, Owner };

// Where the program's registry is, so that two programs on two registries
// can be told apart: the file, or the server's database, host and login,
// with the login's role.
struct RegistryPlace {
    Whereabouts where;
    LoginRole role = LoginRole::None;
    // The file opened for reading only: every save will fail.
    bool readOnly = false;

    bool onServer() const { return where.file.isEmpty(); }

    // Asks the connection, once connected; throws DbError.
    static RegistryPlace read(Connection& connection);
};

} // namespace db
