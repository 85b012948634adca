#pragma once

#include "sqltext.h"

#include <string>

// The per-table parts of the contract, each written for every table of
// schema::tables (or every list, or every procedure of the data module).
namespace contractgen {

std::string tables(Backend b);
std::string views(Backend b);
std::string delProcedures(Backend b);
std::string insEditProcedures(Backend b);
std::string tracking(Backend b);
std::string deltaRows(Backend b);
std::string rekeyedTracking(Backend b);
std::string goneQueries(Backend b);
std::string revisionTriggersDropped(Backend b);
std::string notifyTriggers(Backend b);

} // namespace contractgen
