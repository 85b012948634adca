#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace db {

class Connection;

// What happened to a record in one change, as the database's triggers kept it.
enum class HistoryAction { Added, Changed, Deleted };

// One column's value before and after the change, as text the way the view
// shows it (a date as yyyy-MM-dd, a key as its number or code); null when the
// side has no value (an added record has no old one).
struct HistoryValue {
    QString column;      // the base table's column name ("ID_AV", "Adres")
    QString oldValue, newValue;
};

struct HistoryEntry {
    QDateTime at;        // the server's time of the change, as local time
    QString who;         // the login or user name; empty when another tool made it unmarked
    HistoryAction action = HistoryAction::Changed;
    // Changed: the columns that changed; Added: every column's new value;
    // Deleted: every column's last value.
    std::vector<HistoryValue> values;
};

// The history of one record of a base table ("Avtovladelec"), newest first;
// `key` is the record's key as text. Empty when nothing was recorded.
// Throws DbError.
std::vector<HistoryEntry> readHistory(Connection& connection, const QString& table, const QString& key);

} // namespace db
