#pragma once

#include "connectionsettings.h"

#include <memory>
#include <optional>

class Application;
class TDataModule2;
class TForm1;
struct RegistryChoice;

// The program's start: the main window, then the data module and its
// connection, then the main window's first showing, which opens the datasets.
struct Program {
    std::unique_ptr<TForm1> mainWindow;
    std::unique_ptr<TDataModule2> dataModule;

    Program();
    ~Program();
};

// Returns the exit status when the start failed (its text shown and printed
// to standard error), or nothing when the message loop may run. A dataset
// that cannot be read fails the start later, from the message loop, which
// then ends with status 1.
std::optional<int> startProgram(Application& app, Program& program, const db::ConnectionSettings& settings);
// The same on the registry chosen, or failed with its refusal.
std::optional<int> startProgram(Application& app, Program& program, const RegistryChoice& choice);
// The same on the registry that the environment or the configuration file
// chooses, a missing file refused.
std::optional<int> startProgram(Application& app, Program& program);

// The program entry: reads the command line, then runs what it asks for.
int runProgram(int& argc, char** argv);
