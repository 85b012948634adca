#pragma once

#include "driver.h"

#include <QVariant>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace db {

class ViewReader;

// The values that make two of a table's records the same (its sameBy), as
// one text per record, for a check of many rows at once: the list's values
// are read once into a set and each row is looked up there, instead of a
// query per row. Texts compare byte for byte, dates as days and keys as
// keys, as ViewReader::anotherHolds compares them.
using HeldValues = std::unordered_set<std::string>;

// The text of one record's values, each given as its type says (a date as a
// QDate or QDateTime); none while a value is null or empty, which equals
// nothing.
std::optional<std::string> heldValuesText(std::span<const QVariant> values, std::span<const ParamType> types);

// Every record's values of `columns` in `view`, each column read as its type
// (a DateTime as a date).
HeldValues readHeldValues(ViewReader& reader, const QByteArray& view, std::span<const ColumnSpec> columns);

} // namespace db
