#pragma once

#include "dberror.h"

namespace db {

// Why the server refused a statement, read from its SQLSTATE ("23503").
Reason reasonOfSqlState(const char* sqlState);

} // namespace db
