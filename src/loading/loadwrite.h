#pragma once

#include "sheetcheck.h"

#include <QString>
#include <functional>
#include <stdexcept>

// The accepted rows of a sheet written into the registry as the editor adds
// a record: through the table's own save procedure, all in one transaction.
namespace loading {

// A row the database refused: nothing of the load was kept.
class RowRefused : public std::runtime_error {
public:
    RowRefused(int sheetRow, const QString& why)
        : std::runtime_error(why.toStdString()), row(sheetRow), reason(why) {}
    int sheetRow() const { return row; }
    QString why() const { return reason; }

private:
    int row;
    QString reason;
};

// Told how many rows are written; false cancels, and nothing is kept.
using WriteProgress = std::function<bool(qint64 done, qint64 total)>;

struct WriteOutcome {
    bool written = false;       // false: cancelled, rolled back
    QString firstKey;           // the key the database made for the first row
};

// Writes the rows through the table's save procedure (TDataModule2) in one
// transaction of the registry's connection, checking again inside it that no
// record already holds the values of a row (another clerk's meanwhile). On
// any failure the transaction is rolled back and RowRefused names the row
// and why (the reason's sentence).
WriteOutcome writeRows(const schema::TableDef& table, const std::vector<AcceptedRow>& rows,
                       const WriteProgress& progress = {});

} // namespace loading
