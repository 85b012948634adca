/*
 * Holds a procedure's parameters from their declaration until they are sent. A Parameter starts
 * with its declared initial value and stores whatever setValue gives it unchecked; conversion and
 * its errors wait until boundValue, which bound() calls for each input parameter. Converting
 * leaves the stored value as it was, so it can be bound again for a repeated call.
 */
#include "parameter.h"

#include "dateformat.h"
#include "dberror.h"

#include <QTimeZone>

namespace db {

Parameter::Parameter(const ParamDef& d)
    : def(d), paramName(QString::fromLatin1(d.name)), current(initialValue(d))
{
}

QVariant Parameter::initialValue(const ParamDef& def)
{
    if (def.direction == ParamDirection::ReturnValue || def.nullInitially)
        return QVariant();
    switch (def.type) {
    // Empty but not null, so the parameter starts as a text rather than a missing value.
    case ParamType::String: return QString(QLatin1String(""));
    case ParamType::Integer: return qint64(0);
    case ParamType::DateTime: return zeroDateTime();
    }
    return QVariant();
}

// One backend would cut a text at a NUL character and the other keep it
// whole; neither is what the clerk typed, so no such text is sent at all.
QString Parameter::checkedText(const QString& text) const
{
    if (text.contains(QChar(u'\0')))
        throw DbError(QStringLiteral("Parameter %1: the text holds a NUL character").arg(paramName),
                      Reason::BadText);
    return text;
}

QVariant Parameter::boundValue() const
{
    // Null passes for any declared type; without this an Integer parameter would fail in
    // toLongLong below.
    if (current.isNull() || !current.isValid())
        return QVariant();
    const int type = current.metaType().id();
    switch (def.type) {
    case ParamType::String:
        if (type == QMetaType::QDate)
            return dateToStr(current.toDate());
        if (type == QMetaType::QDateTime)
            return dateTimeToStr(current.toDateTime());
        return checkedText(current.toString());
    case ParamType::Integer: {
        if (type == QMetaType::QString) {
            bool ok = false;
            // " 42 " gives 42; an empty text or "4.5" throws rather than turning into 0 or 4.
            const qint64 v = current.toString().trimmed().toLongLong(&ok);
            if (!ok)
                throw ConvertError(
                    QStringLiteral("'%1' is not a valid integer value").arg(current.toString()));
            return v;
        }
        bool ok = false;
        const qint64 v = current.toLongLong(&ok);
        if (!ok)
            throw ConvertError(QStringLiteral("Parameter %1: not an integer").arg(paramName));
        return v;
    }
    case ParamType::DateTime:
        if (type == QMetaType::QString)
            return QDateTime(strToDate(current.toString()), QTime(0, 0), Qt::UTC);
        if (type == QMetaType::QDate)
            return QDateTime(current.toDate(), QTime(0, 0), Qt::UTC);
        if (type == QMetaType::QDateTime) {
            const QDateTime dt = current.toDateTime();
            // The clock reading is kept and only relabelled as UTC, not converted: 15:30 local
            // time becomes 15:30 UTC on the same date.
            return QDateTime(dt.date(), dt.time(), Qt::UTC);
        }
        throw ConvertError(QStringLiteral("Parameter %1: not a date").arg(paramName));
    }
    return QVariant();
}

Parameters::Parameters(std::span<const ParamDef> defs)
{
    items.reserve(defs.size());
    for (const ParamDef& d : defs)
        items.push_back(std::make_unique<Parameter>(d));
}

Parameter* Parameters::findParam(const QString& name)
{
    // Of two names that differ only in case, the first declared is found.
    for (auto& p : items)
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    return nullptr;
}

Parameter& Parameters::paramByName(const QString& name)
{
    if (Parameter* p = findParam(name))
        return *p;
    throw DbError(QStringLiteral("Parameter '%1' not found").arg(name));
}

std::vector<BoundParam> Parameters::bound() const
{
    std::vector<BoundParam> out;
    out.reserve(items.size());
    // Return values are left out, so places here can differ from those in items: a return value
    // followed by @a and @b gives @a at 0. A single value that cannot be converted throws, and no
    // list is returned.
    for (const auto& p : items)
        if (!p->isReturnValue())
            out.push_back({p->name().toLatin1(), p->dataType(), p->boundValue()});
    return out;
}

} // namespace db
