#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// An error of the data layer. It carries the database's or the layer's own
// text; the forms decide whether and how the user sees it.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString message() const { return text; }

private:
    QString text;
};

// A value that cannot be turned into the type asked for ("'x' is not a valid date").
class ConvertError : public DbError {
public:
    using DbError::DbError;
};

} // namespace db
