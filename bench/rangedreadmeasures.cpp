#include "rangedreadmeasures.h"

#include "dataset.h"
#include "rangedread.h"
#include "tdatamodule2.h"

#include <QElapsedTimer>
#include <cstdio>

namespace bench {

namespace {

const char* const rangedViews[] = {"ADOAvtomobil", "ADOAvtovladelec", "ADOStrahovka"};

// One full read of the dataset by `readers` connections (1: one connection);
// the row set read, for its parts and size.
double readOnce(Registry& r, const char* name, int readers, db::RowSet& read)
{
    // A data module of its own each time: a dataset that held rows before
    // would read only what changed since.
    TDataModule2 m(r.settings());
    auto* d = static_cast<db::TableDataset*>(m.dataset(QString::fromLatin1(name)));
    db::Dataset* const one[] = {d};
    db::rangedReads().readers = readers;
    QElapsedTimer t;
    t.start();
    db::openTogether(one);
    const double s = seconds(t);
    db::rangedReads().readers = 0;
    read = d->snapshot();
    d->close();
    return s;
}

} // namespace

void measureRangedReads(Registry& r, int runs, std::vector<Row>& table)
{
    const int readers = db::ViewReader(TDataModule2(r.settings()).ADOAvto.driver()).rangeReaders();
    for (const char* name : rangedViews) {
        std::vector<double> ranged, whole;
        db::RowSet inRanges, inOne;
        for (int i = 0; i < runs; ++i) {
            ranged.push_back(readOnce(r, name, 0, inRanges));
            whole.push_back(readOnce(r, name, 1, inOne));
        }
        QString sizes;
        for (const auto& part : inRanges.parts())
            sizes += QString::number(part->rowCount()) + ' ';
        std::fprintf(stderr, "avto-bench: %s in %d ranges of %s rows; held %.1f MB in ranges, %.1f MB in one\n", name,
                     int(inRanges.parts().size()), qPrintable(sizes.trimmed()), double(inRanges.bytes()) / 1048576,
                     double(inOne.bytes()) / 1048576);
        add(table, r, QStringLiteral("full read of %1 in ranges, %2 readers").arg(QString::fromLatin1(name)).arg(readers),
            median(ranged), median(whole), QStringLiteral("one connection"), 1.0, QStringLiteral("s"));
    }
}

} // namespace bench
