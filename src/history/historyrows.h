#pragma once

#include "history.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <span>
#include <vector>

// How one column of a base table is shown in a record's history.
struct HistoryColumn {
    enum class Kind {
        Key,         // the record's own key: shown only when it changed
        Text,
        Date,        // ISO text from the database, shown as the grids show dates
        Reference,   // a key of another table, shown by the name its lookup shows
    };
    QString column;    // the base table's column name
    QString caption;   // the title the grids give it
    Kind kind = Kind::Text;
    // Reference: the name of each key met in the history; a key without one
    // (its row is gone) is shown as it is.
    QHash<QString, QString> names;
};

// One line of the history window.
struct HistoryRow {
    QString when;          // dd.MM.yyyy hh:mm:ss
    QString who;
    QString what;          // "добавлено", "изменено", "удалено"
    QStringList fields;    // "Подпись: старое → новое", or "Подпись: значение"
};

// The lines of a record's history, in the entries' order (newest first as
// read). A change lists the columns that changed, old → new; an addition the
// values the record was added with; a deletion the values it had last. The
// fields go in the order of `columns`; one that `columns` lacks is shown
// last, under its column name, as text.
std::vector<HistoryRow> historyRows(const std::vector<db::HistoryEntry>& entries,
                                    std::span<const HistoryColumn> columns);

// The fixed texts the lines are made of.
namespace historytext {
inline const QString added = QStringLiteral("добавлено");
inline const QString changed = QStringLiteral("изменено");
inline const QString deleted = QStringLiteral("удалено");
// A change written by a tool that did not say who it was.
inline const QString unknownWriter = QStringLiteral("(неизвестно)");
// An empty or missing value.
inline const QString empty = QStringLiteral("(пусто)");
// A save that changed no value.
inline const QString sameValues = QStringLiteral("(значения не изменились)");
inline const QString arrow = QStringLiteral(" → ");
} // namespace historytext
