#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the program was asked to do on its command line. Without arguments it
// runs on the registry chosen as it always was.
struct CommandLine {
    enum class Action { Run, Help, Sample, Refuse };

    Action action = Action::Run;
    std::optional<QString> database;   // --database SETTING
    bool remember = false;             // --remember
    bool create = false;               // --create: a missing file becomes a new registry
    QString sample;                    // --sample PATH
    QString error;                     // Refuse: what is wrong, in Russian
};

// `arguments` as the program received them, its own name first. Qt's own
// options (-platform, -style and the like) are let through to the
// application object.
CommandLine parseCommandLine(const QStringList& arguments);

// The options and what they do, in Russian.
QString helpText();
