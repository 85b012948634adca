#pragma once

#include "registry.h"
#include "testdb.h"
#include "testmodule.h"

class TDataModule2;

// The ground most window tests stand on, in one line: a fresh database of
// the current backend (or of the one given), its data module installed as
// DataModule2 with the datasets open, and the small registry of
// makeRegistry() written into it. The members go in reverse order, the
// module before its database; the windows a test makes over them are
// declared after it, so they go first.
struct TestRegistry {
    explicit TestRegistry(TestDb::Backend backend = TestDb::currentBackend());

    TestDb db;
    TestModule module;
    TDataModule2& m;
    Registry reg;
};
