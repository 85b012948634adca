#pragma once

#include "connectionsettings.h"

#include <QStringList>

// Clerks saving side by side on one registry, each on a connection of his
// own and through the editor's sequence: begin, the check of the record as
// loaded, the procedure, the commit. A save either sets a car's owner to one
// of a few owners or changes one of those owners, so that the cars' foreign
// keys meet the owners' own changes. No two clerks change the same record:
// every failure is the layer's, none a clerk's copy gone stale.
namespace clerks {

struct Outcome {
    int saves = 0;
    int failures = 0;
    double seconds = 0;
    QStringList failureTexts;   // the distinct ones, a few
    double savesPerSecond() const { return seconds > 0 ? saves / seconds : 0; }
};

// `clerks` clerks for `seconds`, over the first `owners` owners of the list
// and twenty cars per clerk, which the registry must hold. Throws when the
// registry cannot be read or a clerk cannot connect.
Outcome mixedEdits(const db::ConnectionSettings& settings, int clerks, double seconds, int owners = 40);

// Adds `owners` owners and `cars` cars for them, through the procedures.
void addRecords(const db::ConnectionSettings& settings, int owners, int cars);

} // namespace clerks
