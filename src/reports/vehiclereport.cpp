/*
 * Queries first and writes second: the stored procedure is opened for the given key and its fields
 * are looked up before a file exists to be filled through XlsxBook. One table of columns drives
 * both the header row and the field lookups, so titles and values stay aligned.
 */
#include "vehiclereport.h"

#include "closedonexit.h"
#include "reportfile.h"
#include "tdatamodule2.h"
#include "xlsxbook.h"

namespace reports {

namespace {

struct Column {
    const char* header;
    const char* field;   // of SP_Otchet1
};

// Array order is the sheet's order from left to right, starting at column 0.
const Column columns[] = {
    {"ФИО", "FIO"},
    {"Марка", "NameM"},
    {"Цвет", "NameC"},
    {"Год", "God"},
    {"Страховая компания", "NameSK"},
};

} // namespace

QString writeVehicleReport(TDataModule2& module, const QVariant& car)
{
    db::StoredProc& proc = module.SP_Otchet1;
    proc.close();
    proc.paramByName(QStringLiteral("@Param1")).setValue(car);
    proc.open();
    proc.first();
    const ClosedOnExit closer(proc);

    // The file is made only once the rows are in hand.
    std::vector<db::Field*> fields;
    for (const Column& c : columns)
        fields.push_back(&proc.fieldByName(QString::fromLatin1(c.field)));

    const QString path = createReportFile(QStringLiteral("Отчет 1"), QStringLiteral("xlsx"));
    writeOrRemove(path, [&] {
        XlsxBook book(path);
        int row = 0;
        for (int col = 0; col < int(std::size(columns)); ++col)
            book.writeText(row, col, QString::fromUtf8(columns[col].header));
        // Row 0 holds the headers, so the first record lands in row 1; with no records the
        // workbook has the header row alone.
        for (; !proc.eof(); proc.next()) {
            ++row;
            // Every value as text, the year included.
            for (int col = 0; col < int(fields.size()); ++col)
                book.writeText(row, col, fields[std::size_t(col)]->asString());
        }
        // Closed inside the callback so that a failed save throws there; the destructor would drop
        // the error.
        book.close();
    });
    return path;
}

} // namespace reports
