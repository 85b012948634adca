#pragma once

#include "measures.h"

namespace bench {

// What the history and the roles cost a save: one owner's change through
// the editor's save path, on the server as a clerk, against the same save
// by the owner with the history's triggers dropped. Changes the registry.
void measureHistory(Registry& r, int runs, std::vector<Row>& table);

} // namespace bench
