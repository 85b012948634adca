#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// What another client spends on the same work, for the ratios: each the bare
// client at its fastest.
namespace baseline {

struct Read {
    double seconds = 0;
    std::int64_t rows = 0;
    std::int64_t textBytes = 0;   // every cell as the text the database delivers
};

// A view read with the bare client library on one connection, each column
// looked at without a copy: sqlite3_step with the file mapped and a large
// page cache, or PQexec.
Read sqliteRead(const QString& path, const QByteArray& sql);
Read postgresRead(const QByteArray& conninfo, const QByteArray& sql);
// psql's \copy of a query to /dev/null.
double psqlCopy(const QByteArray& conninfo, const QByteArray& sql);
// COPY (query) TO STDOUT through libpq, drained without parsing.
double postgresCopy(const QByteArray& conninfo, const QByteArray& sql);
// The faster of the two copies.
double fastestCopy(const QByteArray& conninfo, const QByteArray& sql);

} // namespace baseline
