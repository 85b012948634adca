#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

class TDataModule2;
class TestDb;
namespace db {
class Dataset;
}

using Args = QList<QPair<QString, QVariant>>;

// Runs one procedure object of the data module inside its own transaction,
// the parameters set by name; rolls back and rethrows on failure.
void callProc(TDataModule2& m, const char* component, const Args& args);

// Reads every window's dataset anew side by side, as the record editor's
// close does; returns the number of colours. Throws db::DbError.
int reloadAll(TDataModule2& m);

// A dataset closed and opened again, and every table dataset of a module so:
// what was written through the procedures is read.
void reopen(db::Dataset& d);
void reopenAll(TDataModule2& m);

// A small registry made through the procedures themselves: a body type,
// colour, model, make, owner, car, company, policy and case. Keys by name:
// tipk, colour, model, make, owner, car, company, policy, tipss, case.
struct Registry {
    QMap<QString, QVariant> keys;
};
Registry makeRegistry(TDataModule2& m, TestDb& t);
