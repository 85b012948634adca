#pragma once

#include "measures.h"

namespace bench {

// A sheet of `sheetRows` new owners (a UTF-8 CSV file) loaded into the
// owners' table as a browser's "Загрузить из Excel…" does, without its
// windows: the check (the file read, the values already held read once,
// every row checked) and the load (every row through the save procedure,
// in one transaction). Changes the registry: each run loads other owners.
void measureLoading(Registry& r, int runs, int sheetRows, std::vector<Row>& table);

} // namespace bench
