// How long a find keystroke in the cars browser takes on a registry of a
// million cars, at its worst (the text near the end or nowhere), and how long
// the million-car list takes to save as a workbook. Run by hand:
//   build/bench/bench_find [--rows N] [--list PATH]
#include "findbench.h"
#include "registryfill.h"
#include "rowfinder.h"
#include "tdatamodule2.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = rowsArgument(app.arguments());
    QTemporaryDir dir;
    TDataModule2 m(db::ConnectionSettings::sqlite(dir.filePath(QStringLiteral("Avto.sqlite"))));
    fillRegistry(m, rows);
    m.ADOAvtomobil.open();
    std::printf("cars %d\n", m.ADOAvtomobil.recordCount());

    // The registration number of the last car, so that the search reads to the end.
    const QString last = m.ADOAvtomobil.fieldByName("Gosnomer").stringAt(m.ADOAvtomobil.recordCount() - 1);
    struct Search {
        const char* what;
        QString text;
    } searches[] = {
        {"the last car's registration number", last},
        {"the same typed in small letters", last.toLower()},
        {"a text found nowhere", QStringLiteral("Жёлтый")},
        {"a date found nowhere (dates searched too)", QStringLiteral("31.12.1999")},
        {"an owner's name, folded", QStringLiteral("ВЛАДЕЛЕЦ ИВАНОВИЧ %1").arg(std::max(1, rows / 10))},
        {"one letter (found at once)", QStringLiteral("ц")},
    };
    std::printf("find keystroke, median of 9 searches from the first row (%u hardware threads):\n",
                std::thread::hardware_concurrency());
    std::printf("  %-44s %8s %8s %8s\n", "", "8 thr.", "2 thr.", "1 thr.");
    for (const Search& s : searches) {
        int row = -1;
        std::printf("  %-44s", s.what);
        for (int threads : {8, 2, 1}) {
            db::RowFinder::setMaxThreads(threads);
            std::printf(" %5.1f ms", findbench::findKeystrokeMs(m.ADOAvtomobil, s.text, 9, &row));
        }
        std::printf("  (row %d)\n", row);
    }
    db::RowFinder::setMaxThreads(8);

    // --list PATH keeps the saved list, to look at in a spreadsheet program.
    const QStringList args = app.arguments();
    const qsizetype listArg = args.indexOf(QStringLiteral("--list"));
    const QString path = listArg > 0 && listArg + 1 < args.size() ? args[listArg + 1]
                                                                  : dir.filePath(QStringLiteral("Автомобиль.xlsx"));
    QFile(path).open(QIODevice::WriteOnly);
    qint64 bytes = 0;
    const double s = findbench::listSaveSeconds(m.ADOAvtomobil, path, &bytes);
    std::printf("save the list of %d cars: %.2f s, %.1f MB\n", rows, s, double(bytes) / 1e6);
    return 0;
}
