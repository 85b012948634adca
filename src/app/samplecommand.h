#pragma once

#include <QString>

// `avto --sample PATH`: builds the sample registry in a new database and
// tells, on standard output, how to start the program on it. A file path
// that exists is refused; a PostgreSQL string names a database that must not
// hold the registry yet. Returns the exit status.
int runSampleCommand(const QString& setting);

// How to write `text` as one word for the shell.
QString shellWord(const QString& text);
