#include "program.h"

#include "application.h"
#include "dberror.h"
#include "messages.h"
#include "tdatamodule2.h"
#include "tform1.h"

#include <cstdio>

Program::Program() = default;

Program::~Program()
{
    // Child windows still read the datasets while they close.
    mainWindow.reset();
    if (DataModule2 == dataModule.get())
        DataModule2 = nullptr;
}

namespace {
int failStartup(const QString& text)
{
    std::fprintf(stderr, "avto: %s\n", text.toLocal8Bit().constData());
    ShowErrorReport(text);
    return 1;
}
} // namespace

std::optional<int> startProgram(Application& app, Program& program)
{
    program.mainWindow = std::make_unique<TForm1>();
    try {
        program.dataModule = std::make_unique<TDataModule2>(db::ConnectionSettings::fromEnvironment());
    } catch (const db::DbError& e) {
        return failStartup(e.message());
    }
    DataModule2 = program.dataModule.get();

    // The datasets are read while the message loop runs; a failure there
    // ends the program as one here would.
    QObject::connect(program.mainWindow.get(), &TForm1::datasetsFailed, &app,
                     [](const QString& text) { QCoreApplication::exit(failStartup(text)); });
    app.setStartingUp(true);
    program.mainWindow->show();
    app.setStartingUp(false);
    if (auto error = app.takeStartupError())
        return failStartup(*error);
    return std::nullopt;
}
