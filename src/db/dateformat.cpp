/*
 * Turns dates into display text and ISO text and back, and orders ISO texts without converting
 * them to dates. Display text goes through shared format strings, so strToDate reads what
 * dateToStr writes. On bad input strToDate throws, while parseIsoDateTime returns an invalid
 * value.
 */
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
// Sets `out` only when all n characters are digits; the caller makes sure that many are there.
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
    // The length test comes first, so the fixed positions up to p[9] exist before they are read.
    if (n < 10 || p[4] != '-' || p[7] != '-' || !digits(p, 4, y) || !digits(p + 5, 2, mo)
        || !digits(p + 8, 2, d))
        return {};
    // Anything past the seconds, such as '.123', is ignored; lengths 11 to 18 are refused.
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
    // Midnight is left off; parseIsoDateTime reads the bare date back as midnight.
    if (value.time() == QTime(0, 0))
        return value.date().toString(Qt::ISODate).toLatin1();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
}

int compareIsoDates(std::string_view a, std::string_view b)
{
    // A last 'C' marks ' BC'; a fifth year digit moves the dash off t[4], and both infinities are
    // under ten characters.
    auto plain = [](std::string_view t) { return t.size() >= 10 && t[4] == '-' && t.back() != 'C'; };
    // Four-digit years of our era order as their texts.
    if (plain(a) && plain(b)) {
        const int order = a.compare(b);
        return order < 0 ? -1 : order > 0;
    }
    struct Parts {
        int era;                 // -infinity, BC, AD, infinity
        std::string_view year;   // digits, no leading zeros
        std::string_view rest;   // from the month on
    };
    auto split = [](std::string_view t) {
        if (t == "-infinity")
            return Parts{0, {}, {}};
        if (t == "infinity")
            return Parts{3, {}, {}};
        Parts p{2, {}, {}};
        if (t.size() > 3 && t.substr(t.size() - 3) == " BC") {
            p.era = 1;
            t.remove_suffix(3);
        }
        const std::size_t dash = t.find('-');
        p.year = t.substr(0, dash);
        p.rest = dash == std::string_view::npos ? std::string_view() : t.substr(dash);
        // Without leading zeros a longer year is a larger one, as '10000' against '9999'.
        while (p.year.size() > 1 && p.year.front() == '0')
            p.year.remove_prefix(1);
        return p;
    };
    const Parts x = split(a), y = split(b);
    if (x.era != y.era)
        return x.era < y.era ? -1 : 1;
    // For '0044-03-15 BC' and '0100-01-01 BC' this gives -1, as '44' is shorter than '100'; the
    // sign flip below makes it 1, so 44 BC is later.
    int year = x.year.size() != y.year.size() ? (x.year.size() < y.year.size() ? -1 : 1) : x.year.compare(y.year);
    // Before our era a larger year is earlier; within a year days go forward.
    if (x.era == 1)
        year = -year;
    if (year != 0)
        return year < 0 ? -1 : 1;
    // A bare date is a prefix of the same date with a time, so it sorts first.
    const int rest = x.rest.compare(y.rest);
    return rest < 0 ? -1 : rest > 0;
}

} // namespace db
