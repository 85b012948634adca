#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// What another client spends on the same work, for the ratios.
namespace baseline {

struct Read {
    double seconds = 0;
    std::int64_t rows = 0;
    std::int64_t textBytes = 0;   // every cell as the text the database delivers
};

// A view read with the bare client library, each column looked at without a
// copy: sqlite3_step with the program's page access, or PQexec.
Read sqliteRead(const QString& path, const QByteArray& sql);
Read postgresRead(const QByteArray& conninfo, const QByteArray& sql);
// psql's \copy of a query to /dev/null.
double psqlCopy(const QByteArray& conninfo, const QByteArray& sql);

} // namespace baseline
