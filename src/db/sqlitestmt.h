#pragma once

#include <memory>
#include <sqlite3.h>

namespace db {

// A prepared statement, finalized when it goes.
struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

} // namespace db
