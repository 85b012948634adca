#pragma once

#include "connectionsettings.h"

// What the sample registry holds once built.
struct SampleSummary {
    int owners = 0;
    int cars = 0;
    int policies = 0;
    int cases = 0;
};

// Fills the new, empty database that `settings` names with the sample
// registry: reference lists, owners, cars, companies, policies and cases,
// written through the data module's procedure objects, one transaction per
// table. The same registry every time. A database that already held the
// registry is refused untouched. Throws db::DbError.
SampleSummary buildSampleRegistry(const db::ConnectionSettings& settings);
