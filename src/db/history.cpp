/*
 * Folds the flat rows that ViewReader returns for one record into entries, one per change. A row
 * carries the change's number, time, author and kind, then one column's name with its old and new
 * text, so neighbouring rows with the same number fill one entry.
 */
#include "history.h"

#include "connection.h"
#include "dberror.h"
#include "viewreader.h"

namespace db {

namespace {

HistoryAction actionOf(std::string_view what)
{
    if (what == "I")
        return HistoryAction::Added;
    if (what == "D")
        return HistoryAction::Deleted;
    if (what == "U")
        return HistoryAction::Changed;
    throw DbError(QStringLiteral("Неизвестный вид изменения в истории: %1")
                      .arg(QString::fromUtf8(what.data(), qsizetype(what.size()))));
}

QString textAt(const Snapshot& rows, int row, int column)
{
    if (rows.isNull(row, column))
        return {};
    const std::string_view t = rows.text(row, column);
    return QString::fromUtf8(t.data(), qsizetype(t.size()));
}

} // namespace

std::vector<HistoryEntry> readHistory(Connection& connection, const QString& table, const QString& key)
{
    const Snapshot rows = ViewReader(connection.driver()).readHistory(table, key);

    std::vector<HistoryEntry> entries;
    for (int r = 0; r < rows.rowCount(); ++r) {
        // Only the previous row is compared, so the rows of a change must be adjacent: numbers 7,
        // 7, 5 give two entries, the first with up to two values.
        if (r == 0 || rows.integer(r, 0) != rows.integer(r - 1, 0)) {
            HistoryEntry& e = entries.emplace_back();
            e.at = QDateTime::fromMSecsSinceEpoch(rows.integer(r, 1));
            e.who = textAt(rows, r, 2);
            e.action = actionOf(rows.text(r, 3));
        }
        // A row without a column name still opens its entry, which then stays without values.
        if (!rows.isNull(r, 4))
            entries.back().values.push_back({textAt(rows, r, 4), textAt(rows, r, 5), textAt(rows, r, 6)});
    }
    return entries;
}

} // namespace db
