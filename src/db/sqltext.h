#pragma once

#include "driver.h"

#include <QByteArray>
#include <QString>
#include <span>
#include <vector>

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

// A text array as PostgreSQL reads it, for one bound parameter: each element
// in double quotes.
inline QString textArray(const std::vector<QString>& items)
{
    QString text = QStringLiteral("{");
    for (const QString& item : items) {
        QString escaped = item;
        escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        text += (text.size() > 1 ? QStringLiteral(",\"") : QStringLiteral("\"")) + escaped + QLatin1Char('"');
    }
    return text + QLatin1Char('}');
}

} // namespace db
