#include "pgerror.h"

#include <cstring>

namespace db {

namespace {

// A full SQLSTATE, or a class of two characters standing for all its codes.
struct StateReason {
    const char* state;
    Reason reason;
};

const StateReason stateReasons[] = {
    {"23503", Reason::InUse},         // foreign_key_violation
    {"23514", Reason::TooLong},       // check_violation: the contract's checks are of length
    {"22021", Reason::BadText},       // character_not_in_repertoire (a NUL in a text)
    {"22P05", Reason::BadText},       // untranslatable_character
    {"57014", Reason::Cancelled},     // query_canceled
    {"40001", Reason::Conflict},      // serialization_failure
    {"40P01", Reason::Conflict},      // deadlock_detected
    {"55P03", Reason::Busy},          // lock_not_available
    {"P0002", Reason::Missing},       // no_data_found: a procedure's "no row with this key"
    {"42501", Reason::NoRight},       // insufficient_privilege
    {"25006", Reason::ReadOnly},      // read_only_sql_transaction
    {"53100", Reason::DiskFull},      // disk_full
    {"57P01", Reason::NoConnection},  // admin_shutdown
    {"57P02", Reason::NoConnection},  // crash_shutdown
    {"57P03", Reason::NoConnection},  // cannot_connect_now
    {"08", Reason::NoConnection},     // connection_exception
};

} // namespace

Reason reasonOfSqlState(const char* sqlState)
{
    if (!sqlState)
        return Reason::Other;
    for (const StateReason& s : stateReasons)
        if (std::strncmp(sqlState, s.state, std::strlen(s.state)) == 0)
            return s.reason;
    return Reason::Other;
}

} // namespace db
