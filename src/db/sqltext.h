#pragma once

#include "driver.h"

#include <QByteArray>
#include <span>

namespace db {

// Pieces of SQL text that both backends write alike. Only the program's own
// names go through here; values are always bound.

// A name in double quotes, inner quotes doubled.
inline QByteArray quoted(const QByteArray& identifier)
{
    QByteArray q = identifier;
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// The columns' quoted names, separated by commas.
inline QByteArray columnList(std::span<const ColumnSpec> columns)
{
    QByteArray list;
    for (std::size_t i = 0; i < columns.size(); ++i)
        list += (i ? ", " : "") + quoted(columns[i].name);
    return list;
}

} // namespace db
