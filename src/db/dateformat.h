#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <string_view>

// How dates are written as text and read back. The program keeps its own
// Russian formats whatever the system locale says: a two-digit year would
// corrupt dates on the way back.
namespace db {

QString shortDateFormat();   // dd.MM.yyyy
QString longTimeFormat();    // HH:mm:ss

// The zero date 30.12.1899 00:00, what a missing date reads as.
QDateTime zeroDateTime();

// Date in the short format; a time of day follows only when it is not midnight.
QString dateTimeToStr(const QDateTime& value);
QString dateToStr(const QDate& value);

// Reads a date in the short date format. Throws ConvertError
// "'<text>' is not a valid date" for anything else, the empty text included.
QDate strToDate(const QString& text);

// ISO text as both backends deliver it: 'YYYY-MM-DD' or 'YYYY-MM-DD HH:MM:SS[.fff]'.
// Returns an invalid QDateTime when the text is not of that form.
QDateTime parseIsoDateTime(const char* text, qsizetype length);
QByteArray toIsoText(const QDateTime& value);

// Orders two dates' texts as PostgreSQL writes them in ISO style, as the
// dates are: 'YYYY-MM-DD…' with a year of four digits or more, ' BC' after a
// date before year 1, 'infinity' and '-infinity'. -1, 0 or 1.
int compareIsoDates(std::string_view a, std::string_view b);

} // namespace db
