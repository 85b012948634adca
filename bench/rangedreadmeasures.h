#pragma once

#include "measures.h"

namespace bench {

// The full read of each big view in ranges on as many connections as the
// usable cores give one view, against the same read on one connection.
void measureRangedReads(Registry& r, int runs, std::vector<Row>& table);

} // namespace bench
