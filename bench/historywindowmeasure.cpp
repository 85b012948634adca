/*
 * Times how long a grid's history action takes to show the changes of one car, beside a bare read
 * of the same history rows. The changes are first written as plain SQL through a data module that
 * is destroyed before the program starts. The started program's car browser is then put on that
 * car, and each run opens the history window, checks its line count and closes it again. The SQL
 * and the browser must settle on the same car, the one with the smallest ID_AM.
 */
#include "historywindowmeasure.h"

#include "baselines.h"
#include "dataset.h"
#include "dbgrid.h"
#include "installer.h"
#include "programwindows.h"
#include "session.h"
#include "tdatamodule2.h"
#include "tform1.h"
#include "tform3.h"
#include "trecordhistory.h"

#include <QAction>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableWidget>
#include <stdexcept>

namespace bench {

namespace {

constexpr int changes = 1000;

// The car measured: the first by key, so that every statement finds it alone.
const QByteArray theCar = "(SELECT min(\"ID_AM\") FROM \"Avtomobil\")";

// Each change gives the car the next owner by key and the other of two
// numbers: a thousand owners to name, as another tool would write them.
QByteArray changesSql()
{
    // The inner min finds nothing past the last owner, so coalesce wraps round to the first: with
    // owners 1, 2 and 3 the car goes 2, 3, 1, 2 and so on.
    const QByteArray one =
        "UPDATE \"Avtomobil\" SET \"Gosnomer\" = CASE WHEN \"Gosnomer\" = 'Н001НН' THEN 'Н002НН' ELSE 'Н001НН' END, "
        "\"ID_AV\" = coalesce((SELECT min(\"ID_AV\") FROM \"Avtovladelec\" WHERE \"ID_AV\" > \"Avtomobil\".\"ID_AV\"), "
        "(SELECT min(\"ID_AV\") FROM \"Avtovladelec\")) WHERE \"ID_AM\" = " + theCar + ";\n";
    return one.repeated(changes);
}

} // namespace

void measureHistoryWindow(Registry& r, int runs, std::vector<Row>& table)
{
    {
        TDataModule2 m(r.settings());
        const QByteArray sql = changesSql();
        db::install(m.ADOAvto.driver(), std::span<const QByteArray>(&sql, 1));
    }
    const QByteArray bareSql = "SELECT h.id, h.at, h.who, h.what, h.changes FROM avto_history h "
                               "WHERE h.tbl = 'Avtomobil' AND h.key = " + theCar + " ORDER BY h.id DESC";
    StartedProgram started(r);
    TDataModule2& m = *DataModule2;
    QMdiArea* area = started.program.mainWindow->mdiArea();
    mainMenuItem(QStringLiteral("Grafik1"))->trigger();
    TDBGrid* grid = qobject_cast<TForm3*>(area->activeSubWindow()->widget())->DBGrid1;
    const db::Field& key = m.ADOAvtomobil.fieldByName(QStringLiteral("ID_AM"));
    int car = 0;
    for (int row = 1; row < m.ADOAvtomobil.recordCount(); ++row)
        if (key.stringAt(row) < key.stringAt(car))
            car = row;
    m.ADOAvtomobil.setRecNo(car);

    std::vector<double> opened, bare;
    for (int i = 0; i < runs; ++i) {
        TRecordHistory* shown = nullptr;
        opened.push_back(timed([&] {
            grid->historyAction()->trigger();
            QMdiSubWindow* sub = area->activeSubWindow();
            shown = sub ? qobject_cast<TRecordHistory*>(sub->widget()) : nullptr;
            if (shown)
                shown->repaint();
        }));
        // A window with fewer lines would give a time for less work than the table's label claims,
        // so the whole measure fails instead.
        if (!shown || shown->Grid1->rowCount() < changes)
            throw std::runtime_error("the history window did not show the car's changes");
        session::closeChild(shown);
        // Deletions posted by the closing are carried out here, outside the timed step, so that
        // they don't weigh on the next opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bare.push_back(r.onServer() ? baseline::postgresRead(r.conninfo(), bareSql).seconds
                                    : baseline::sqliteRead(r.settings().sqlitePath, bareSql).seconds);
    }
    area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    add(table, r, QStringLiteral("history window of a car with 1,000 changes"), median(opened), median(bare),
        QStringLiteral("bare read of its history rows"), 0.2, QStringLiteral("s"));
    // print takes the absolute value for the baseline and the ratio, but a base that is not
    // positive has the figure itself judged: 0.25 s misses 0.2 s whatever the ratio.
    table.back().base = -median(bare);   // shown, but the target is in seconds
}

} // namespace bench
