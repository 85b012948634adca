/*
 * Starts the application and runs its event loop, unless start-up returns a status.
 */
#include "application.h"
#include "program.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    app.installTranslations();
    Program program;
    if (auto status = startProgram(app, program))
        return *status;
    return app.exec();
}
