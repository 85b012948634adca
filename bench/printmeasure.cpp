/*
 * Times the print action of the car browser's grid until the preview has painted a page. The
 * action blocks in modal windows, so a timer started beforehand watches from inside their event
 * loops, answers the question, notes the time and closes the preview. The browser is opened once
 * and serves all the runs.
 */
#include "measures.h"

#include "dbgrid.h"
#include "listpreview.h"
#include "programwindows.h"
#include "session.h"
#include "tform1.h"
#include "tform3.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QTimer>

namespace bench {

namespace {

// "Печать списка…" of a grid: the time until the preview shows its first
// page, the question of a long list answered at once.
double previewSeconds(TDBGrid& grid)
{
    QElapsedTimer t;
    // Stays at -1 if no preview ever paints a page.
    double shown = -1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::AcceptRole)
                    b->click();
            // Leaves the preview to a later tick, once the message box is gone.
            return;
        }
        auto* preview = qobject_cast<reports::ListPreview*>(w);
        if (!preview)
            return;
        preview->repaint();
        // No page painted yet, so the next tick tries again. With ticks 5 ms apart the figure can
        // come out a few milliseconds late.
        if (preview->paintedPages() == 0)
            return;
        shown = seconds(t);
        watch.stop();
        w->close();
    });
    watch.start(5);
    t.start();
    grid.printListAction()->trigger();
    return shown;
}

} // namespace

void measurePrintPreview(Registry& r, int runs, std::vector<Row>& table)
{
    // Needs a started program whose main window is a TForm1.
    auto* area = qobject_cast<TForm1*>(session::mainWindow())->mdiArea();
    mainMenuItem(QStringLiteral("Grafik1"))->trigger();
    auto* browser = qobject_cast<TForm3*>(area->activeSubWindow()->widget());
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(previewSeconds(*browser->DBGrid1));
    area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    add(table, r, QStringLiteral("print preview of the car list, first page"), median(times), 0, QString(), 2.0,
        QStringLiteral("s"));
}

} // namespace bench
