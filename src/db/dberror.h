#pragma once

#include <QString>
#include <stdexcept>

namespace db {

// Why the database or the layer refused something, as far as the layer can
// tell. The forms turn it into a sentence for the clerk; the text stays the
// database's own.
enum class Reason {
    Other,
    InUse,          // other records refer to this one (a foreign key)
    TooLong,        // a text longer than its column; `limit` holds the sizeLimit
    BadText,        // a text the database cannot keep (a NUL character)
    Missing,        // no record has the key (changed or deleted meanwhile)
    Changed,        // another user changed or deleted the record since it was read
    NoConnection,   // the connection is broken or the server unreachable
    Cancelled,      // the user cancelled a command that took long
    TimedOut,       // the server did not answer in time
    ReadOnly,       // the database cannot be written
    DiskFull,       // no room left for the database
    Busy,           // another program held a lock too long
    Closed,         // the dataset is not open (its last reading failed)
    Moved,          // the registry's file was moved or deleted while the program had it open
    Conflict,       // the server gave the transaction up in a deadlock or a serialization failure
    NoRight,        // the login has no right to the procedure or table
    LocksLost,      // the process lost its locks on the registry's file, or its journal was removed
    Same,           // another record already holds the values that make two records the same
};

// What the layer was failedOperation when it failed, for the report of an error that no
// form handled: the forms say it in words, with the database's text as detail.
enum class Operation { Unknown, Connecting, Reading, Saving };

// An error of the data layer. It carries the database's or the layer's own
// text; the forms decide whether and how the user sees it.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& message, Reason reason = Reason::Other, int limit = 0)
        : std::runtime_error(message.toStdString()), text(message), refusalReason(reason), sizeLimit(limit) {}
    QString message() const { return text; }
    Reason reason() const { return refusalReason; }
    int limit() const { return sizeLimit; }

    Operation operation() const { return failedOperation; }
    // The view, procedure or database it was done on.
    QString subject() const { return failedSubject; }
    // Set where the layer knows what it was doing; the innermost setting stays.
    void setOperation(Operation operation, const QString& subject)
    {
        if (failedOperation == Operation::Unknown) {
            failedOperation = operation;
            failedSubject = subject;
        }
    }

private:
    QString text;
    Reason refusalReason;
    int sizeLimit;
    Operation failedOperation = Operation::Unknown;
    QString failedSubject;
};

// A value that cannot be turned into the type asked for ("'x' is not a valid date").
class ConvertError : public DbError {
public:
    using DbError::DbError;
};

} // namespace db
