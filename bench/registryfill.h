#pragma once

#include <QByteArray>
#include <QStringList>

class TDataModule2;

// SQL that fills an empty registry in bulk with `rows` cars, a tenth as many
// owners, a thousand makes and twenty colours, on either backend.
QByteArray fillSql(int rows, bool postgres);

// The N of a benchmark's `--rows N`, a million without it.
int rowsArgument(const QStringList& arguments);
// Fills the module's empty SQLite or PostgreSQL registry with `rows` cars.
void fillRegistry(TDataModule2& module, int rows, bool postgres = false);
