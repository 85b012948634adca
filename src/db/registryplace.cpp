/*
 * Reads in one go where a connection's registry is, whether it can be written, and which role the
 * login holds. RegistryPlace::read gathers the three, and only the role takes a query here: the
 * role names go out as one array, and the answer comes back as an owner flag and a position in
 * that array.
 */
#include "registryplace.h"

#include "connection.h"
#include "sqltext.h"

namespace db {

namespace {

// The program's roles on a server, each one's members also members of those
// before it (the contract makes them so).
struct RoleName {
    const char* name;
    LoginRole role;
};
// The order is part of the query's contract: the answer is a 1-based position in this list, so 2
// means Clerk.
const RoleName roleNames[] = {
    {"avto_reader", LoginRole::Reader},
    {"avto_clerk", LoginRole::Clerk},
    {"avto_supervisor", LoginRole::Supervisor},
};

LoginRole roleOf(Driver& driver)
{
    const QByteArray query = driver.roleQuery();
    // A driver without a role query has no roles to report.
    if (query.isEmpty())
        return LoginRole::None;
    std::vector<QString> names;
    for (const RoleName& r : roleNames)
        names.push_back(QString::fromLatin1(r.name));
    static const ColumnSpec columns[] = {{"owner", FieldClass::Integer}, {"highest", FieldClass::Integer}};
    const BoundParam bound{driver.placeholder(1, ParamType::String), ParamType::String, textArray(names)};
    const Snapshot rows = driver.select(query, std::span<const BoundParam>(&bound, 1), columns);
    if (rows.rowCount() != 1)
        throw DbError(QStringLiteral("Не удалось узнать роль пользователя"));
    // Ownership outranks any role, so it is looked at first.
    if (rows.integer(0, 0) == 1)
        return LoginRole::Owner;
    const std::int64_t highest = rows.integer(0, 1);
    // A position outside 1 to 3, such as 0, names no role in the list and gives None.
    return highest >= 1 && highest <= std::int64_t(std::size(roleNames)) ? roleNames[highest - 1].role
                                                                        : LoginRole::None;
}

} // namespace

RegistryPlace RegistryPlace::read(Connection& connection)
{
    Driver& driver = connection.driver();
    RegistryPlace place;
    place.where = driver.whereabouts();
    place.readOnly = connection.readOnly();
    place.role = roleOf(driver);
    return place;
}

} // namespace db
