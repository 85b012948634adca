#pragma once

#include "dberror.h"

#include <QString>

namespace db {

// Why SQLite refused something, told from its extended result code and its
// text: the reason for the clerk and, for a text too long, its column's size.
struct SqliteRefusal {
    Reason reason = Reason::Other;
    int limit = 0;
};

SqliteRefusal classifySqliteError(int extendedCode, const QString& text);

} // namespace db
