#pragma once

#include <QString>
#include <set>
#include <vector>

namespace db {

class Connection;

// Which write procedures the server lets this login run, asked once after
// connecting. The server decides; this only lets the windows show it before
// the clerk tries. A call the server still refuses fails with Reason::NoRight.
class Rights {
public:
    // Everything allowed (a database without roles that can be written).
    Rights() = default;

    // Asks the connection's server about each of `procedures` (names as the
    // database knows them, "InsEdit_Cvet", "Del_Cvet"). A database without
    // roles (SQLite) allows every one. Throws DbError.
    static Rights read(Connection& connection, const std::vector<QString>& procedures);

    bool mayRun(const QString& procedure) const { return !refused.count(procedure); }

private:
    std::set<QString> refused;
};

} // namespace db
