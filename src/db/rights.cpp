#include "rights.h"

#include "connection.h"
#include "sqltext.h"

namespace db {

Rights Rights::read(Connection& connection, const std::vector<QString>& procedures)
{
    Driver& driver = connection.driver();
    const QByteArray query = driver.rightsQuery();
    Rights rights;
    if (query.isEmpty() || procedures.empty())
        return rights;
    // Asked all at once: one round trip to the server.
    static const ColumnSpec columns[] = {{"name", FieldClass::String}, {"allowed", FieldClass::Integer}};
    const BoundParam names{driver.placeholder(1, ParamType::String), ParamType::String, textArray(procedures)};
    const Snapshot rows = driver.select(query, std::span<const BoundParam>(&names, 1), columns);
    // What the server did not answer for is not allowed either.
    rights.refused.insert(procedures.begin(), procedures.end());
    for (int r = 0; r < rows.rowCount(); ++r)
        if (rows.integer(r, 1) == 1) {
            const std::string_view name = rows.text(r, 0);
            rights.refused.erase(QString::fromUtf8(name.data(), qsizetype(name.size())));
        }
    return rights;
}

} // namespace db
