#pragma once

#include "dataset.h"
#include "storedproc.h"

#include <span>

// The stored settings of the data module's components, as tables.
namespace moduledefs {

using TableDef = db::TableSpec;
using ProcDef = db::ProcSpec;

struct SourceDef {
    const char* component;
    const char* dataset;
};

extern const std::span<const TableDef> tables;
extern const std::span<const ProcDef> procedures;
extern const std::span<const SourceDef> sources;

const TableDef& table(const char* component);
const ProcDef& procedure(const char* component);
const SourceDef& source(const char* component);

} // namespace moduledefs
