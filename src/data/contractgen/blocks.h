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
std::string historyTriggers(Backend b);
std::string recordReads(Backend b);
std::string listChanges(Backend b);
std::string listRights(Backend b);
std::string procedureRights(Backend b);
std::string truncateHistory(Backend b);
std::string replaceHistory(Backend b);
std::string unseenListChanges(Backend b);

// The condition on a revision column that a change since the read meets;
// none: above revision $1 (?1).
using Since = std::function<std::string(const std::string& rev)>;

// The queries of a list's row of avto_delta (tracking.cpp): its rows changed
// since the read, and the keys that left it; `quote` is how the gone keys'
// query writes a quote, inside a literal or not.
std::string changedRowsQuery(Backend b, const schema::TableDef& t, const Since& changed = {});
std::string goneKeysQuery(Backend b, const schema::TableDef& t, const std::string& quote, const Since& changed = {});

} // namespace contractgen
