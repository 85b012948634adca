/*
 * Builds a sample registry in SQLite, points the program at it through the environment and starts
 * it.
 */
#include "sampleprogram.h"

#include "application.h"
#include "messages.h"
#include "program.h"
#include "sampleregistry.h"
#include "tdatamodule2.h"
#include "testdb.h"
#include "tform1.h"

#include <QTest>

bool startOnSample(std::unique_ptr<TestDb>& db, std::unique_ptr<Program>& program, QStringList& messages)
{
    db = std::make_unique<TestDb>(TestDb::Backend::Sqlite);
    buildSampleRegistry(db->settings());
    // Cleared so that the new program does not meet a pointer left by an earlier one.
    DataModule2 = nullptr;
    // The program finds its registry as a user's start names it.
    qputenv("AVTO_DATABASE", db->settings().sqlitePath.toLocal8Bit());
    // Holds the caller's list by reference: it must outlive the sink.
    setMessageSink([&messages](const QString& text) { messages << text; });
    program = std::make_unique<Program>();
    // True here means the start ended without a window to wait for.
    if (startProgram(*static_cast<Application*>(qApp), *program))
        return false;
    return QTest::qWaitForWindowExposed(program->mainWindow.get());
}
