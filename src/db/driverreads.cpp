#include "driver.h"

#include "sqltext.h"

namespace db {

Snapshot Driver::readView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    return select("SELECT " + columnList(columns) + " FROM " + quoted(view), {}, columns);
}

Snapshot Driver::readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                               std::span<const ColumnSpec> columns)
{
    return select(procedureQuery(name, params, columns), params, columns);
}

Snapshot Driver::readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                           const QByteArray& keyColumn, const BoundParam& key, bool lock)
{
    const BoundParam keyParam{placeholder(1, key.type), key.type, key.value};
    QByteArray sql = "SELECT " + columnList(columns);
    sql += " FROM " + quoted(table) + " WHERE " + quoted(keyColumn) + " = " + keyParam.name;
    if (lock)
        sql += rowLockClause();
    return select(sql, std::span<const BoundParam>(&keyParam, 1), columns);
}

} // namespace db
