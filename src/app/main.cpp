#include "application.h"
#include "dberror.h"
#include "messages.h"
#include "tdatamodule2.h"
#include "tform1.h"

#include <cstdio>
#include <memory>

namespace {
int failStartup(const QString& text)
{
    std::fprintf(stderr, "avto: %s\n", text.toLocal8Bit().constData());
    ShowErrorReport(text);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.installTranslations();

    auto mainWindow = std::make_unique<TForm1>();
    std::unique_ptr<TDataModule2> module;
    try {
        module = std::make_unique<TDataModule2>(db::ConnectionSettings::fromEnvironment());
    } catch (const db::DbError& e) {
        return failStartup(e.message());
    }
    DataModule2 = module.get();

    app.setStartingUp(true);
    mainWindow->show();
    app.setStartingUp(false);
    if (auto error = app.takeStartupError())
        return failStartup(*error);

    const int status = app.exec();
    mainWindow.reset();
    DataModule2 = nullptr;
    return status;
}
