#pragma once

#include <QStringList>
#include <memory>

class TestDb;
struct Program;

// Starts the real program as a user does, on a new sample registry in a
// temporary folder of `db`; the messages it shows are kept in `messages`.
// True once its main window is up.
bool startOnSample(std::unique_ptr<TestDb>& db, std::unique_ptr<Program>& program, QStringList& messages);
