/*
 * Times the two halves of loading a sheet of owners, the check and the write. Each run generates
 * its own CSV file outside the clock, checks it against the values the registry already holds, and
 * writes the accepted rows. Those rows stay in the registry, so a later run checks against more
 * held values than an earlier one. Refused rows or a failed write end the measure with an
 * exception.
 */
#include "loadmeasures.h"

#include "loadwrite.h"
#include "schema.h"
#include "sheetcheck.h"
#include "sheetreader.h"
#include "tdatamodule2.h"
#include "viewreader.h"

#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

namespace bench {

namespace {

// The owners of one run, each its own name and address.
QString writeOwners(const QTemporaryDir& dir, int run, int rows)
{
    const QString path = dir.filePath(QStringLiteral("owners-%1.csv").arg(run));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the sheet of owners");
    QByteArray text = "ФИО;Адрес;Телефон;Дата регистрации;Дата выдачи ВУ;Категория ВУ\r\n";
    for (int i = 0; i < rows; ++i) {
        // Run 2, row 5 gives "Загруженный 2-5", house 5. The dates repeat, the first after 3000
        // rows and the second after 2000, so a row is told apart by its name, which carries both
        // run and row.
        text += QStringLiteral("Загруженный %1-%2;г. Тверь, ул. Новая, д. %2;+7 900 %2;%3;%4;B\r\n")
                    .arg(run)
                    .arg(i)
                    .arg(QDate(2013, 1, 1).addDays(i % 3000).toString(QStringLiteral("dd.MM.yyyy")),
                         QDate(2005, 1, 1).addDays(i % 2000).toString(QStringLiteral("dd.MM.yyyy")))
                    .toUtf8();
        // Text goes out in pieces of a little over 1 MiB, so memory stays bounded however many
        // rows are asked for.
        if (text.size() > (1 << 20)) {
            if (file.write(text) != text.size())
                throw std::runtime_error("cannot write the sheet of owners");
            text.clear();
        }
    }
    // Writes what is left since the last piece, or just the heading when there are no rows.
    if (file.write(text) != text.size())
        throw std::runtime_error("cannot write the sheet of owners");
    return path;
}

} // namespace

void measureLoading(Registry& r, int runs, int sheetRows, std::vector<Row>& table)
{
    TDataModule2 m(r.settings());
    // The global points at the local module during the runs, since writeRows is not passed one. It
    // is put back on success and on an exception alike, because m dies with this function and the
    // pointer would dangle.
    TDataModule2* const before = DataModule2;
    DataModule2 = &m;
    const schema::TableDef& owners = schema::table("Avtovladelec");
    QTemporaryDir dir;
    std::vector<double> checks, loads;
    try {
        for (int run = 0; run < runs; ++run) {
            const QString path = writeOwners(dir, run, sheetRows);
            QElapsedTimer clock;
            clock.start();
            const std::unique_ptr<sheets::SheetReader> reader = sheets::openSheet(path);
            db::ViewReader registry(m.ADOAvto.driver());
            const db::HeldValues held = db::readHeldValues(registry, "VAvtovladelec", loading::heldColumns(owners));
            const QHash<QString, loading::NamedKeys> references;
            const loading::SheetCheck check = loading::checkSheet({owners, references, held}, *reader);
            checks.push_back(seconds(clock));
            if (int(check.accepted.size()) != sheetRows)
                throw std::runtime_error("the check refused rows of the owners' sheet");
            // Restarted after the count is checked, so the load's time holds the writing alone.
            clock.restart();
            if (!loading::writeRows(owners, check.accepted).written)
                throw std::runtime_error("the owners' load was not written");
            loads.push_back(seconds(clock));
        }
    } catch (...) {
        DataModule2 = before;
        throw;
    }
    DataModule2 = before;
    // Leaves base at 0, which makes print compare the seconds themselves with the target.
    auto row = [&](const QString& what, double value, double target) {
        Row out;
        out.backend = r.backend();
        out.rows = r.rows();
        out.what = what;
        out.value = value;
        out.target = target;
        out.unit = QStringLiteral("s");
        return out;
    };
    table.push_back(row(QStringLiteral("a sheet of %1 owners checked (CSV read, held values, every row)").arg(sheetRows),
                        median(checks), 5));
    table.push_back(row(QStringLiteral("the same sheet loaded (InsEdit_Avtovladelec per row, one transaction)"),
                        median(loads), 20));
}

} // namespace bench
