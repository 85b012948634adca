#pragma once

#include "reasontext.h"

#include <QApplication>
#include <optional>

// The application object. It is the one place where an error that no handler
// caught is reported: the user sees its text and the program goes on. While
// the program starts, such an error is kept instead, for the entry to end on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    void setStartingUp(bool value) { startingUp = value; }
    std::optional<ErrorReport> takeStartupError() { return std::exchange(startupError, std::nullopt); }

    // Loads Qt's own Russian texts for standard buttons and dialogs.
    void installTranslations();

private:
    void report(const ErrorReport& error);
    bool startingUp = false;
    std::optional<ErrorReport> startupError;
};
