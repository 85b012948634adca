#pragma once

#include "sqltext.h"

#include <string>

// The per-table parts of the step not yet shipped, each written for every
// table of schema::tables (or every list).
namespace contractgen {

std::string truncateHistory(Backend b);
std::string replaceHistory(Backend b);
std::string unseenListChanges(Backend b);

} // namespace contractgen
