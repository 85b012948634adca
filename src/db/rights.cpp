#include "rights.h"

#include "connection.h"

namespace db {

Rights Rights::read(Connection& connection, const std::vector<QString>& procedures)
{
    Rights rights;
    if (connection.readOnly())
        rights.refused.insert(procedures.begin(), procedures.end());
    return rights;
}

} // namespace db
