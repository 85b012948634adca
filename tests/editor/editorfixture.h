#pragma once

#include "formtexts.h"
#include "registry.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class TAddTable;
class TDataModule2;
class TestDb;
namespace db {
class Dataset;
}

constexpr EditMode addMode = EditMode::Add;
constexpr EditMode changeMode = EditMode::Change;

// A few rows besides the registry's, so that a change has something to change to:
// owner2, sedan, white, model2, company2.
void addExtras(TDataModule2& m, TestDb& t, Registry& r);
// "{name}" in a text replaced by the registry key of that name.
QString expand(QString text, const Registry& r);
// Makes the row whose key field holds `key` current; false when none does.
bool moveTo(db::Dataset& d, const QString& keyField, const QVariant& key);
// Fills inputs from "Name=value" texts: an edit's text, a lookup's key
// ({name} for a registry key), a date picker's date.
void fill(TAddTable& editor, const QStringList& inputs, const Registry& r);
