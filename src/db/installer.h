#pragma once

#include "driver.h"

#include <QByteArray>
#include <functional>
#include <span>
#include <vector>

namespace db {

// Installs and upgrades the contract on either backend. Each runs in one
// transaction of its own under the install lock (Driver::lockForInstall), so
// that of two programs starting on one database the second waits and then
// finds the work done; on failure the database is left as it was.

// Runs contract scripts.
void install(Driver& driver, std::span<const QByteArray> scripts);

// Installs the contract unless another program has installed it since
// contract() found the database empty; true when this call installed it.
bool installIfEmpty(Driver& driver, std::span<const QByteArray> scripts);

// The upgrade steps, in order, that bring contract `fromVersion` up to
// date; none when there is nothing to do.
using UpgradeSteps = std::function<std::vector<QByteArray>(int fromVersion)>;

// Brings an installed contract up to date by its steps. The version is read
// again under the lock. True when this call upgraded it.
bool upgrade(Driver& driver, const UpgradeSteps& stepsFrom);

} // namespace db
