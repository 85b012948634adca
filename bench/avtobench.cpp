// One table of every figure the registry's speed and memory are judged by,
// each the median of several runs beside its baseline measured in the same
// run. Run: build/bench/avto-bench [--rows N | --quick] [--runs K] [--idle S] [--pg CONNINFO]
// [--only starts|reads|windows|filters|edits|clerks|refresh|history|sheets|loading]
#include "baselines.h"
#include "filtermeasures.h"
#include "historywindowmeasure.h"
#include "historymeasures.h"
#include "loadmeasures.h"
#include "measures.h"
#include "rangedreadmeasures.h"
#include "sheetmeasures.h"

#include "application.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

// Builds a registry of each requested size on SQLite and, when a connection string is given, on
// PostgreSQL, runs the chosen groups of measures on it and prints one table at the end. Every
// measure appends its rows to the same vector, which is compared across sizes and printed only
// after the last registry is done. An exception from any measure ends the run with code 1 and no
// table. Groups share a registry, so those that only look at it come before those that write to
// it.
int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this must
    // come before it; no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows measured remember their layout in a folder of the run's
    // own, not in the user's configuration.
    QTemporaryDir configuration;
    if (configuration.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration.path()));
    Application app(argc, argv);
    std::vector<int> sizes = {100000, 1000000};
    int runs = 3;
    QString only;   // "starts", "reads", "windows", "edits" or "clerks": one group of rows, for profiling
    double clerkSeconds = 5;
    int idleSeconds = 15;
    // The environment gives the default and --pg overrides it; if both are empty, the server half
    // is skipped.
    QByteArray pg = qgetenv("AVTO_TEST_PG");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option given last without its value fails the second test, falls through to the usage
        // text and ends with code 2.
        if (args[i] == QLatin1String("--rows") && i + 1 < args.size())
            sizes = {args[++i].toInt()};
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == QLatin1String("--idle") && i + 1 < args.size())
            idleSeconds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--pg") && i + 1 < args.size())
            pg = args[++i].toUtf8();
        else if (args[i] == QLatin1String("--quick")) {
            // Options apply in the order given: "--quick --runs 5" keeps 5 runs, "--runs 5
            // --quick" goes back to 1. Edits and history raise a small count to their own minimum,
            // 5 runs and 7 rounds.
            sizes = {10000};
            runs = 1;
            clerkSeconds = 0.5;
            idleSeconds = 2;
        } else {
            std::fprintf(stderr, "usage: avto-bench [--rows N | --quick] [--runs K] [--idle S] [--pg CONNINFO]"
                                 " [--only starts|reads|windows|filters|edits|clerks|refresh|history|sheets|loading]\n");
            return 2;
        }
    }

    std::vector<bench::Row> table;
    try {
        // A file read, on no registry.
        if (only.isEmpty() || only == QLatin1String("sheets"))
            bench::measureSheets(*std::min_element(sizes.begin(), sizes.end()), runs, table);
        for (const bool server : {false, true}) {
            if ((server && pg.isEmpty()) || only == QLatin1String("sheets"))
                continue;
            auto wanted = [&only](const char* group) { return only.isEmpty() || only == QLatin1String(group); };
            if (wanted("starts")) {
                bench::Registry empty(server, pg, 0);
                bench::measureStarts(empty, runs, table);
            }
            for (const int rows : sizes) {
                bench::Registry registry(server, pg, rows);
                if (wanted("starts"))
                    bench::measureStarts(registry, runs, table);
                if (wanted("reads")) {
                    bench::measureReads(registry, runs, table);
                    bench::measureRangedReads(registry, runs, table);
                }
                if (wanted("windows"))
                    bench::measureWindows(registry, runs, table);
                if (wanted("filters"))
                    bench::measureFilters(registry, runs, table);
                if (wanted("history"))
                    bench::measureHistoryWindow(registry, runs, table);
                // Last: they change the registry.
                if (wanted("edits"))
                    bench::measureEdits(registry, runs, table);
                if (wanted("clerks"))
                    bench::measureClerks(registry, runs, clerkSeconds, table);
                if (wanted("refresh"))
                    bench::measureRefresh(registry, runs, idleSeconds, table);
                // The second half of the "history" group: it saves owners, so it waits until here,
                // while the window half ran above before the edits.
                if (wanted("history"))
                    bench::measureHistory(registry, runs, table);
                // Once per backend, on the smallest size: with the defaults at 100000 rows and not
                // at 1000000.
                if (wanted("loading") && rows == *std::min_element(sizes.begin(), sizes.end()))
                    bench::measureLoading(registry, runs, 100000, table);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "avto-bench: %s\n", e.what());
        return 1;
    }
    // Pairs rows of 1000000 cars with those of 100000, so it needs both sizes finished; after
    // --quick or a single --rows it adds nothing.
    bench::compareSizes(table);
    QTextStream out(stdout);
    bench::print(table, out);
    return 0;
}
