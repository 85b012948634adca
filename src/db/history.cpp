#include "history.h"

#include "connection.h"

namespace db {

std::vector<HistoryEntry> readHistory(Connection&, const QString&, const QString&)
{
    return {};
}

} // namespace db
