#include "sqliteerror.h"

#include <QRegularExpression>
#include <sqlite3.h>

namespace db {

namespace {

struct CodeReason {
    int code;   // an extended code, or a primary one standing for all of its kind
    Reason reason;
};

const CodeReason codeReasons[] = {
    {SQLITE_CONSTRAINT_FOREIGNKEY, Reason::InUse},
    {SQLITE_READONLY, Reason::ReadOnly},
    {SQLITE_FULL, Reason::DiskFull},
    {SQLITE_IOERR_SHMSIZE, Reason::DiskFull},   // no room to grow the -shm
    {SQLITE_BUSY, Reason::Busy},
    {SQLITE_LOCKED, Reason::Busy},
};

// The contract's own refusal of a key that matches no row (RAISE in its triggers).
const char notFound[] = "Запись не найдена";

} // namespace

SqliteRefusal classifySqliteError(int extendedCode, const QString& text)
{
    SqliteRefusal r;
    if (extendedCode == SQLITE_CONSTRAINT_CHECK) {
        // The contract keeps text sizes as CHECK (length("X") <= N); SQLite
        // names the failed expression.
        static const QRegularExpression length(QStringLiteral("length\\(\"?\\w+\"?\\)\\s*<=\\s*(\\d+)"));
        const QRegularExpressionMatch m = length.match(text);
        if (m.hasMatch())
            r = {Reason::TooLong, m.captured(1).toInt()};
        return r;
    }
    if (extendedCode == SQLITE_CONSTRAINT_TRIGGER && text.contains(QString::fromUtf8(notFound)))
        return {Reason::Missing, 0};
    for (const CodeReason& c : codeReasons)
        if (c.code == extendedCode) {
            r.reason = c.reason;
            return r;
        }
    for (const CodeReason& c : codeReasons)
        if (c.code == (extendedCode & 0xff)) {
            r.reason = c.reason;
            return r;
        }
    return r;
}

} // namespace db
