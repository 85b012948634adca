/*
 * Turns the values that identify a record into one text, so that finding a record with the same
 * values becomes a lookup in a set. The text is built on two paths, from the caller's QVariants
 * and from the cells of a view read whole, and both append through the same helper. The two paths
 * must write a value alike: a different letter or date format on one side would make equal records
 * miss each other.
 */
#include "heldvalues.h"

#include "dateformat.h"
#include "viewreader.h"

namespace db {

namespace {

// A value goes in as a type letter and its text, with a zero byte between values: the integer 12
// and the text AB give i12, a zero byte, tAB.
void addValue(std::string& to, char type, std::string_view value)
{
    if (!to.empty())
        to += '\0';
    to += type;
    to.append(value.data(), value.size());
}

} // namespace

std::optional<std::string> heldValuesText(std::span<const QVariant> values, std::span<const ParamType> types)
{
    std::string text;
    for (std::size_t i = 0; i < values.size() && i < types.size(); ++i) {
        const QVariant& v = values[i];
        if (v.isNull())
            return std::nullopt;
        switch (types[i]) {
        case ParamType::Integer: addValue(text, 'i', std::to_string(v.toLongLong())); break;
        case ParamType::DateTime: {
            // The time of day is dropped, so 2024-05-03 14:30 gives d2024-05-03, the form
            // readHeldValues writes too.
            const QDate day = v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            if (!day.isValid())
                return std::nullopt;
            addValue(text, 'd', day.toString(Qt::ISODate).toStdString());
            break;
        }
        case ParamType::String: {
            const QByteArray bytes = v.toString().toUtf8();
            if (bytes.isEmpty())
                return std::nullopt;
            addValue(text, 't', std::string_view(bytes.constData(), std::size_t(bytes.size())));
            break;
        }
        }
    }
    return text;
}

HeldValues readHeldValues(ViewReader& reader, const QByteArray& view, std::span<const ColumnSpec> columns)
{
    const Snapshot rows = reader.readView(view, columns);
    HeldValues held;
    held.reserve(std::size_t(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r) {
        std::string text;
        bool complete = true;
        for (int c = 0; c < int(columns.size()) && complete; ++c) {
            if (rows.isNull(r, c)) {
                complete = false;
                break;
            }
            switch (columns[std::size_t(c)].fieldClass) {
            case FieldClass::Integer:
            // A key column gets the same letter as a plain integer, so it matches a value that
            // heldValuesText was given as ParamType::Integer.
            case FieldClass::AutoInc: addValue(text, 'i', std::to_string(rows.integer(r, c))); break;
            case FieldClass::DateTime: {
                const std::string_view t = rows.text(r, c);
                const QDateTime at = parseIsoDateTime(t.data(), qsizetype(t.size()));
                complete = at.isValid();
                if (complete)
                    addValue(text, 'd', at.date().toString(Qt::ISODate).toStdString());
                break;
            }
            case FieldClass::String: {
                const std::string_view t = rows.text(r, c);
                complete = !t.empty();
                // An empty text is appended too, but complete is false by then and the row is left
                // out.
                addValue(text, 't', t);
                break;
            }
            }
        }
        if (complete)
            held.insert(std::move(text));
    }
    return held;
}

} // namespace db
