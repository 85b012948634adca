/*
 * Builds the default SQL for keyed reads and sort columns.
 */
#include "driver.h"

#include "sqltext.h"

namespace db {

QByteArray Driver::keyedRows(const QByteArray& table, const QByteArray& keyColumn, const QByteArray& key, bool) const
{
    // `key` goes in unquoted, as placeholder text; the lock flag changes nothing.
    return quoted(table) + " WHERE " + quoted(keyColumn) + " = " + key;
}

QByteArray Driver::orderedBy(const ColumnSpec& column) const
{
    return quoted(column.name);
}

} // namespace db
