/*
 * Reads one column of a dataset's rows as text, integer, date or variant. The methods that take a
 * row do the work; those without one pass them currentRow, which first requires the dataset to be
 * active. A null cell reads as empty text, 0 or zeroDateTime, so only the null tests and the
 * variant tell it from a real value.
 */
#include "field.h"

#include "dataset.h"
#include "dateformat.h"
#include "dberror.h"

namespace db {

Field::Field(Dataset& owner, const FieldDef& d, int col) : dataset(owner), def(d), column(col) {}

QString Field::displayLabel() const
{
    return QString::fromUtf8(def.displayLabel ? def.displayLabel : def.fieldName);
}

int Field::currentRow() const
{
    dataset.requireActive();
    return dataset.recNo();
}

bool Field::isNullAt(int row) const
{
    // A negative row counts as null, and the row set is not asked about it.
    return row < 0 || dataset.rows.isNull(row, column);
}

// Never a null QString: a text read from a field is what callers pass on as
// a key or a value, and it must stay the empty text, not become NULL.
QString Field::stringAt(int row) const
{
    if (isNullAt(row))
        return QString(QLatin1String(""));
    // A date is parsed and formatted anew, so reading it as text throws ConvertError when the cell
    // holds no valid date.
    const QString text = def.fieldClass == FieldClass::DateTime ? dateTimeToStr(dateTimeAt(row))
                                                                : dataset.rows.string(row, column);
    return text.isNull() ? QString(QLatin1String("")) : text;
}

qint64 Field::integerAt(int row) const
{
    if (isNullAt(row))
        return 0;
    // A cell kept as text is parsed instead: "42" gives 42, while "4x" or an empty text that is
    // not null throws ConvertError.
    if (dataset.rows.kind(column) == CellKind::Integer)
        return dataset.rows.integer(row, column);
    const QString text = dataset.rows.string(row, column);
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return v;
}

QDateTime Field::dateTimeAt(int row) const
{
    if (isNullAt(row))
        return zeroDateTime();
    const std::string_view t = dataset.rows.text(row, column);
    const QDateTime value = parseIsoDateTime(t.data(), qsizetype(t.size()));
    if (!value.isValid())
        throw ConvertError(QStringLiteral("'%1' is not a valid date and time")
                               .arg(QString::fromUtf8(t.data(), qsizetype(t.size()))));
    return value;
}

QVariant Field::valueAt(int row) const
{
    // Tested before the typed reads, which would turn a null into 0, an empty text or
    // zeroDateTime; an invalid QVariant keeps it null.
    if (isNullAt(row))
        return QVariant();
    switch (def.fieldClass) {
    case FieldClass::Integer:
    case FieldClass::AutoInc: return integerAt(row);
    case FieldClass::DateTime: return dateTimeAt(row);
    case FieldClass::String: return stringAt(row);
    }
    return QVariant();
}

bool Field::isNull() const { return isNullAt(currentRow()); }
QString Field::asString() const { return stringAt(currentRow()); }
qint64 Field::asInteger() const { return integerAt(currentRow()); }
QDateTime Field::asDateTime() const { return dateTimeAt(currentRow()); }
QVariant Field::value() const { return valueAt(currentRow()); }

} // namespace db
