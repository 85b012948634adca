/*
 * Turns history entries into rows of display strings, touching neither a database nor a widget.
 * For each entry historyRows formats the time, puts a fixed text where the writer is unnamed, and
 * leaves the action to actionText and the values to fieldsOf. fieldsOf sorts the values into
 * column order, then words each one through shownValue, which picks the rendering from the
 * column's kind. Columns are matched to values by name, so a value with no match still passes
 * through, with a null column.
 */
#include "historyrows.h"

#include "dateformat.h"

#include <algorithm>

namespace {

const HistoryColumn* columnNamed(std::span<const HistoryColumn> columns, const QString& name)
{
    for (const HistoryColumn& c : columns)
        if (c.column == name)
            return &c;
    return nullptr;
}

// The empty test comes before the column is looked at, so an empty date or reference gets the same
// text as an empty plain value.
QString shownValue(const HistoryColumn* column, const QString& value)
{
    if (value.isEmpty())
        return historytext::empty;
    if (!column)
        return value;
    switch (column->kind) {
    case HistoryColumn::Kind::Date: {
        const QByteArray iso = value.toLatin1();
        const QDateTime at = db::parseIsoDateTime(iso.constData(), iso.size());
        // Text that does not parse as a date is shown as stored, so an odd value stays visible in
        // the history.
        return at.isValid() ? db::dateTimeToStr(at) : value;
    }
    case HistoryColumn::Kind::Reference:
        return column->names.value(value, value);
    case HistoryColumn::Kind::Key:
    case HistoryColumn::Kind::Text:
        break;
    }
    return value;
}

QString actionText(db::HistoryAction action)
{
    switch (action) {
    case db::HistoryAction::Added:
        return historytext::added;
    case db::HistoryAction::Deleted:
        return historytext::deleted;
    case db::HistoryAction::Changed:
        break;
    }
    return historytext::changed;
}

QStringList fieldsOf(const db::HistoryEntry& entry, std::span<const HistoryColumn> columns)
{
    // In the columns' order; those the columns do not know after them, as met.
    std::vector<const db::HistoryValue*> values;
    for (const db::HistoryValue& v : entry.values)
        values.push_back(&v);
    // The sort key is the column's index in the span. With three known columns the places are 0 to
    // 2, and every unknown column gets 3, after them.
    auto place = [columns](const db::HistoryValue* v) {
        const HistoryColumn* c = columnNamed(columns, v->column);
        return c ? c - columns.data() : std::ptrdiff_t(columns.size());
    };
    // The sort must be stable: all unknown columns share one place, and only stability keeps them
    // in the order they were met.
    std::stable_sort(values.begin(), values.end(),
                     [&place](const db::HistoryValue* a, const db::HistoryValue* b) { return place(a) < place(b); });

    QStringList fields;
    for (const db::HistoryValue* v : values) {
        const HistoryColumn* column = columnNamed(columns, v->column);
        const bool key = column && column->kind == HistoryColumn::Kind::Key;
        const QString caption = column ? column->caption : v->column;
        switch (entry.action) {
        case db::HistoryAction::Changed:
            fields << caption + QStringLiteral(": ") + shownValue(column, v->oldValue) + historytext::arrow
                    + shownValue(column, v->newValue);
            break;
        // The record's own key says nothing the window does not know.
        case db::HistoryAction::Added:
            if (!key)
                fields << caption + QStringLiteral(": ") + shownValue(column, v->newValue);
            break;
        case db::HistoryAction::Deleted:
            if (!key)
                fields << caption + QStringLiteral(": ") + shownValue(column, v->oldValue);
            break;
        }
    }
    // Only a change gets this text. An addition or deletion whose sole value is the key keeps an
    // empty list.
    if (fields.isEmpty() && entry.action == db::HistoryAction::Changed)
        fields << historytext::sameValues;
    return fields;
}

} // namespace

std::vector<HistoryRow> historyRows(const std::vector<db::HistoryEntry>& entries,
                                    std::span<const HistoryColumn> columns)
{
    std::vector<HistoryRow> rows;
    rows.reserve(entries.size());
    for (const db::HistoryEntry& e : entries)
        rows.push_back({e.at.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                        e.who.isEmpty() ? historytext::unknownWriter : e.who, actionText(e.action),
                        fieldsOf(e, columns)});
    return rows;
}
