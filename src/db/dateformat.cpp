#include "dateformat.h"

#include "dberror.h"

#include <QTimeZone>

namespace db {

QString shortDateFormat() { return QStringLiteral("dd.MM.yyyy"); }
QString longTimeFormat() { return QStringLiteral("HH:mm:ss"); }

QDateTime zeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
}

QString dateToStr(const QDate& value)
{
    return value.isValid() ? value.toString(shortDateFormat()) : QString();
}

QString dateTimeToStr(const QDateTime& value)
{
    if (!value.isValid())
        return QString();
    QString text = dateToStr(value.date());
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + value.time().toString(longTimeFormat());
    return text;
}

QDate strToDate(const QString& text)
{
    const QDate date = QDate::fromString(text, shortDateFormat());
    if (!date.isValid())
        throw ConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return date;
}

namespace {
bool digits(const char* p, int n, int& out)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    out = v;
    return true;
}
} // namespace

QDateTime parseIsoDateTime(const char* p, qsizetype n)
{
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (n < 10 || p[4] != '-' || p[7] != '-' || !digits(p, 4, y) || !digits(p + 5, 2, mo)
        || !digits(p + 8, 2, d))
        return {};
    if (n >= 19) {
        if ((p[10] != ' ' && p[10] != 'T') || p[13] != ':' || p[16] != ':' || !digits(p + 11, 2, h)
            || !digits(p + 14, 2, mi) || !digits(p + 17, 2, s))
            return {};
    } else if (n != 10) {
        return {};
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QByteArray toIsoText(const QDateTime& value)
{
    if (value.time() == QTime(0, 0))
        return value.date().toString(Qt::ISODate).toLatin1();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

} // namespace db
