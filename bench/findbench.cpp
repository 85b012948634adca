/*
 * Times a text search and a list export over an open dataset, keeping the work around them off the
 * clock.
 */
#include "findbench.h"

#include "dataset.h"
#include "listexport.h"
#include "rowfinder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace findbench {

double findKeystrokeMs(const db::Dataset& rows, const QString& text, int repeats, int* foundRow)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        // The finder is made anew each time, as each keystroke makes it.
        const db::RowFinder finder(text);
        const db::RowFinder::Match m = finder.find(rows, 0, db::RowFinder::Direction::Forward);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (foundRow)
            *foundRow = m.row;
    }
    std::sort(times.begin(), times.end());
    // The upper middle for an even count: of four times, the third smallest. At least one repeat
    // is needed.
    return times[times.size() / 2];
}

double listSaveSeconds(const db::Dataset& rows, const QString& path, qint64* bytes)
{
    std::vector<reports::ListColumn> columns;
    for (const auto& f : rows.fields())
        if (f->visible())
            columns.push_back({f.get(), f->displayLabel()});
    QElapsedTimer t;
    t.start();
    reports::writeList(path, rows, columns, {});
    // Read before the file's size is looked up, so that the lookup is not counted.
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (bytes)
        *bytes = QFileInfo(path).size();
    return s;
}

} // namespace findbench
