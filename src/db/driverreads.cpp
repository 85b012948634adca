/*
 * Builds the SELECT statements for reading a view, a row-returning procedure or one keyed row, and
 * hands each to the backend's select, which runs it. What differs between backends comes in
 * through placeholder, procedureQuery and keyedRows.
 */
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
    // The parameter is rebuilt under the backend's name for its first placeholder, since the
    // statement refers to it by that name; key.name is not used.
    const BoundParam keyParam{placeholder(1, key.type), key.type, key.value};
    const QByteArray sql = "SELECT " + columnList(columns) + " FROM " + keyedRows(table, keyColumn, keyParam.name, lock);
    return select(sql, std::span<const BoundParam>(&keyParam, 1), columns);
}

QByteArray Driver::keyedRows(const QByteArray& table, const QByteArray& keyColumn, const QByteArray& key, bool) const
{
    return quoted(table) + " WHERE " + quoted(keyColumn) + " = " + key;
}

} // namespace db
