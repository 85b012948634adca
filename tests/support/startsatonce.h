#pragma once

#include "connectionsettings.h"

#include <QStringList>
#include <vector>

// Opens the registry from `starts` threads at the same moment, each with a
// connection of its own, as programs started together do. Each start's
// outcome: "created" (it installed the contract), "upgraded", "opened", or
// the message it failed with.
QStringList startAtOnce(const db::ConnectionSettings& settings, int starts, bool withStarterLists = true);
// The same with one start for each of `registries`, all at the same moment.
QStringList startAtOnce(const std::vector<db::ConnectionSettings>& registries, bool withStarterLists = true);
