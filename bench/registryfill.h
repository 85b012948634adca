#pragma once

#include <QByteArray>

// SQL that fills an empty registry in bulk with `rows` cars, a tenth as many
// owners, a thousand makes and twenty colours, on either backend.
QByteArray fillSql(int rows, bool postgres);
