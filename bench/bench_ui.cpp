// How long the windows take to open on a registry of a million cars: the
// start, a table browser, the policy window, the editors whose lookups list
// every car or owner, and the report dialog. Offscreen; run by hand:
//   build/bench/bench_ui [--rows N]
#include "application.h"
#include "messages.h"
#include "dblookupcombobox.h"
#include "program.h"
#include "registryfill.h"
#include "session.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform7.h"

#include <QAction>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

// The window's first layout and painting are posted as events, so they are handled before the
// clock is read.
double timed(const std::function<void()>& step)
{
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e9;
}

// Runs a modal opening and closes the dialog as soon as it is up.
double timedModal(const std::function<void()>& open)
{
    // A modal `open` returns only when its dialog closes, so the time is taken from inside. The
    // zero timer is queued first and fires once the dialog's event loop is running; it notes the
    // time and then closes the dialog, which lets `open` return. The closing itself is not in the
    // figure.
    QElapsedTimer t;
    double shown = 0;
    QTimer::singleShot(0, [&] {
        shown = double(t.nsecsElapsed()) / 1e9;
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    t.start();
    open();
    return shown;
}

} // namespace

// Fills a registry in a temporary folder, starts the program on it and opens one window after
// another. The browser and the policy window are not closed, so the editors are timed with both of
// them open.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    int rows = 1000000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--rows"))
            rows = args[i + 1].toInt();

    QTemporaryDir dir;
    const auto settings = db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite")));
    {
        // Only for the filling: this module is gone before startProgram sets up the DataModule2
        // used from here on.
        TDataModule2 m(settings);
        const QByteArray sql = fillSql(rows, false);
        m.ADOAvto.driver().install(std::span<const QByteArray>(&sql, 1));
    }
    // Tells startProgram which database to open, so it has to come before the call.
    qputenv("AVTO_DATABASE", settings.sqlitePath.toUtf8());

    Program program;
    std::optional<int> failed;
    // A value in `failed` means the program did not start, and it becomes the exit code; an empty
    // one means it is running.
    const double start = timed([&] { failed = startProgram(app, program); });
    if (failed)
        return *failed;
    std::printf("cars %d\n", DataModule2->ADOAvtomobil.recordCount());
    std::printf("start (connect, open every dataset, show):   %.3f s\n", start);
    std::printf("cars browser:                                %.3f s\n",
                timed([] { session::menuItem(QStringLiteral("Grafik1"))->trigger(); }));
    std::printf("policy window:                               %.3f s\n",
                timed([] { session::menuItem(QStringLiteral("N12"))->trigger(); }));
    std::printf("policy editor, change (lookup of all cars):  %.3f s\n", timedModal([] {
                    TAddTable::open(10, QStringLiteral("Изменение данных"), nullptr);
                }));
    // A lambda called on the spot, so that the value printed is the drop-down's time and not the
    // dialog's. The popup can be timed only while the editor is up, hence from a timer that fires
    // inside its event loop; the popup is hidden again before the editor is closed.
    std::printf("its drop-down of all cars opened:            %.3f s\n", [] {
        double took = 0;
        QTimer::singleShot(0, [&took] {
            if (TDBLookupComboBox* cars = AddTable ? AddTable->DBLookupComboBox3 : nullptr) {
                took = timed([cars] { cars->showPopup(); });
                cars->hidePopup();
            }
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        TAddTable::open(10, QStringLiteral("Изменение данных"), nullptr);
        return took;
    }());
    std::printf("car editor, change (lookup of all owners):   %.3f s\n", timedModal([] {
                    TAddTable::open(1, QStringLiteral("Изменение данных"), nullptr);
                }));
    // The save itself: the record checked (and on a server locked) against
    // what the editor loaded, the procedure, the commit.
    double saved = 0;
    // Receives the text of the message the save gives, so the printed line tells whether the time
    // is that of a save that went through. The sink refers to this local variable and is replaced
    // by an empty one once the editor has closed.
    QString outcome;
    setMessageSink([&outcome](const QString& text) { outcome = text; });
    // Queued before the editor opens and run inside its event loop. If the active dialog is not
    // the editor, nothing is pressed and `saved` stays 0.
    QTimer::singleShot(0, [&saved] {
        if (auto* editor = qobject_cast<TAddTable*>(QApplication::activeModalWidget())) {
            saved = timed([editor] { editor->Button1Click(); });
            editor->close();
        }
    });
    TAddTable::open(1, QStringLiteral("Изменение данных"), nullptr);
    setMessageSink({});
    std::printf("car editor, change saved (%s):       %.3f s\n", qPrintable(outcome), saved);
    // Uses timed and not timedModal, because the reload happens on closing and would fall outside
    // a time taken when the dialog appears.
    std::printf("car editor opened and closed (reloads cars and policies): %.3f s\n", timed([] {
                    QTimer::singleShot(0, [] {
                        if (QWidget* w = QApplication::activeModalWidget())
                            w->close();
                    });
                    TAddTable::open(1, QStringLiteral("Добавление данных"), nullptr);
                }));
    std::printf("vehicle report dialog (list of all cars):    %.3f s\n",
                timedModal([] { TForm7::openVehicleReport(); }));
    return 0;
}
