#pragma once

#include "measures.h"

namespace bench {

// "История записи…" of a car given a thousand changes, in the car browser
// of a started program: until the window shows every line. Beside it the
// bare read of the same history rows. Changes the registry (that one car).
void measureHistoryWindow(Registry& r, int runs, std::vector<Row>& table);

} // namespace bench
