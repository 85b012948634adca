#pragma once

#include "heldvalues.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace schema {
struct ColumnDef;
struct TableDef;
}
namespace sheets {
class SheetReader;
}

// A spreadsheet's rows checked against a table before anything is written:
// the first row's titles matched to the titles of the table's list (those a
// saved list writes), each following row turned into the values its save
// procedure takes, or refused with the reason. Reads the table's description
// and nothing of widgets or of the database: the references' names and the
// values already held are given.
namespace loading {

// The keys of a referenced table's records by the name its list shows
// (its sortedBy), each with how many records have it.
struct NamedKeys {
    struct Entry {
        QVariant key;
        int count = 0;
    };
    QHash<QString, Entry> byName;
};

// One column a sheet may hold: an editor row of the table.
struct LoadColumn {
    QString title;                       // as the grid titles it
    const schema::ColumnDef* column;     // the table's column it fills
    const schema::TableDef* referenced;  // the table whose key it holds, or null
    QString parameter;                   // its save procedure's parameter
    bool required;
};

// The table's columns in its editor's order.
std::vector<LoadColumn> loadColumns(const schema::TableDef& table);

struct AcceptedRow {
    int sheetRow;
    std::vector<QVariant> values;        // per loadColumns, as the save takes them
};

struct RefusedRow {
    int sheetRow;
    QString reason;
};

struct SheetCheck {
    std::vector<AcceptedRow> accepted;
    std::vector<RefusedRow> refused;
    // The titles could not be matched: the rows were not looked at.
    bool titlesRefused = false;
};

struct CheckInput {
    const schema::TableDef& table;
    // Per referenced table's name: its records' keys by name.
    const QHash<QString, NamedKeys>& references;
    // The values of sameBy of the records already there (db::readHeldValues).
    const db::HeldValues& held;
};

// Told how many rows were read; false cancels (the check then ends with
// what it has, and the caller drops it).
using CheckProgress = std::function<bool(int rows)>;

// Reads every row. Throws sheets::SheetError from the reader.
SheetCheck checkSheet(const CheckInput& input, sheets::SheetReader& reader, const CheckProgress& progress = {});

// The columns of sameBy among loadColumns, in sameBy's order, and how a
// view gives them: what db::readHeldValues reads.
std::vector<db::ColumnSpec> heldColumns(const schema::TableDef& table);

// "1 запись", "3 записи", "5 записей", "21 запись".
QString recordsText(qint64 count);

} // namespace loading
