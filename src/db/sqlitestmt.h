#pragma once

#include <memory>
#include <sqlite3.h>

namespace db {

// A prepared statement, finalized when it goes.
struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// A use of a statement kept prepared: made ready for the next one when it goes.
struct StmtReset {
    void operator()(sqlite3_stmt* s) const
    {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};
using KeptStmt = std::unique_ptr<sqlite3_stmt, StmtReset>;

} // namespace db
