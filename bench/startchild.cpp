// The program's own start, measured by avto-bench in a process of its own
// that links what the program links and nothing more.
#include "childreport.h"

#include "application.h"
#include "program.h"
#include "tform1.h"

#include <QTimer>

int main(int argc, char** argv)
{
    Application app(argc, argv);
    Program program;
    double answered = -1, opened = -1;
    if (auto failed = startProgram(app, program))
        return *failed;
    // The first turn of the message loop after the showing: the window answers.
    QTimer::singleShot(0, [&] {
        answered = child::sinceSpawn();
        if (!program.mainWindow->readingDatasets()) {
            opened = answered;
            child::reportWhenIdle(answered, opened);
        }
    });
    QObject::connect(program.mainWindow.get(), &TForm1::datasetsOpened, [&] {
        opened = child::sinceSpawn();
        if (answered < 0)
            answered = opened;
        child::reportWhenIdle(answered, opened);
    });
    return app.exec();
}
