/*
 * Builds the fixture in declaration order: database, module, reference, registry.
 */
#include "testregistry.h"

#include "tdatamodule2.h"

TestRegistry::TestRegistry(TestDb::Backend backend)
    : db(backend), module(db), m(*module), reg(makeRegistry(m, db))
{
}
