#include "rights.h"

#include "connection.h"

namespace db {

Rights Rights::read(Connection& connection, const std::vector<QString>& procedures)
{
    (void)connection;
    (void)procedures;
    return {};
}

} // namespace db
