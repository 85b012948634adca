#pragma once

#include "dataset.h"
#include "storedproc.h"

#include <span>

// The data module's components as declarations: the datasets and procedure
// objects of the tables, made from their description (schema.h), and the
// procedures that read rows of their own (the reports, the cases).
namespace moduledefs {

using TableDef = db::TableSpec;
using ProcDef = db::ProcSpec;

struct SourceDef {
    const char* component;
    const char* dataset;
};

// In the data module's order; the procedures: every Del_, every InsEdit_ in
// the order of the tables' tags, then the readers.
extern const std::span<const TableDef> tables;
extern const std::span<const ProcDef> procedures;
extern const std::span<const SourceDef> sources;

const TableDef& table(const char* component);
const ProcDef& procedure(const char* component);
const SourceDef& source(const char* component);

} // namespace moduledefs
