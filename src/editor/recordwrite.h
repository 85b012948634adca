#pragma once

#include "dberror.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <functional>
#include <span>

namespace db {
class LoadedRecord;
class StoredProc;
struct SameValues;
}
namespace schema {
struct TableDef;
}

// The one way the windows write: a transaction on the registry's connection
// around one procedure call, the record a change was loaded from checked
// first, and the command's own messages.
struct RecordWrite {
    db::StoredProc& procedure;
    // Shown once the write is committed (and `committed` has run).
    QString written;
    // Shown when the write failed, with the reason behind it.
    QString refused;
    // Inside the transaction: sets every parameter the write passes and
    // returns the record a change must find as it was loaded, or null.
    std::function<db::LoadedRecord*()> prepare;
    // After the commit, before `written`: the reloads. The data is written by
    // then, so what fails here is no refused write: it goes to the caller.
    std::function<void()> committed = {};
    // The text behind `refused`, when the command has a better one than the
    // reason's own.
    std::function<QString(const std::exception&)> reason = {};
    // An add's table: the key the database made for the new record is read
    // back before the commit. Empty for a change or a delete.
    QByteArray addedTo = {};
    // The table written: when another of its records already holds what
    // makes two of them the same (its sameBy), the write is rolled back and
    // the clerk asked, with the record named by `named`; "Да" writes it all
    // the same, "Нет" leaves everything as it was, without a message. Null:
    // not looked for.
    const schema::TableDef* sameIn = nullptr;
    std::function<QString()> named = {};
};

// How a write ended.
struct WriteResult {
    bool written = false;
    // Why it was refused: the layer's reason, Other for any other failure.
    db::Reason refusal = db::Reason::Other;
    // The key of the record written, as text: the changed one's, or the one
    // the database made for an add; empty when not known.
    QString key = {};
};

// Begins, prepares, writes and commits through db::execAndCommit (which
// makes a deadlocked write again once); on any failure before the commit
// ended it rolls back and shows `refused`. A rollback that fails is let
// through. Another record the same (`sameIn`) is asked about once the
// transaction is rolled back, never while it holds the registry; on "Да" the
// write is made again from its beginning without that check.
WriteResult writeRecord(const RecordWrite& write);

// What makes the record that `save` (the table's save procedure, its
// parameters set) writes the same as another of the table's records: the
// values of the table's sameBy columns as the save passes them, its own key
// left out. Throws DbError when a value cannot be converted.
db::SameValues sameValues(const schema::TableDef& table, db::StoredProc& save);

// A delete of the current record of a table, as data.
struct DeleteDef {
    // The window's table tag; the cases, which have none, use caseTag.
    int tag;
    const char* procedure;
    const char* parameter;
    // The key of the current record, read as text or as an integer.
    const char* keyField;
    bool integerKey;
    // Whose current record goes, read anew once it is gone.
    const char* dataset;
    bool fullStop;   // the refusal ends with a full stop (the cases' delete)
    // The fields that name the record in the question before the delete.
    std::span<const char* const> namedBy = {};
};

// The cases of the policy window, which carry no table tag of their own.
constexpr int caseTag = -1;
// The procedure object of the case editor's save.
constexpr const char* caseSaveProcedure = "SPInsEdit_StrahovoyS";

// The row of a tag, or null: a tag without a row deletes nothing.
const DeleteDef* deleteDef(int tag);

// Deletes the current record of the row's dataset once the clerk said "Да"
// to "Удалить запись «…»?" (with no record there is nothing to name, and no
// question); once committed the dataset is read anew with the record that
// followed the deleted one in `shownOrder` current (the records as the grid
// shows them, empty while that is the dataset's order; the one before at the
// end), `reloaded` runs (the window sets its buttons) and "Данные удалены"
// is shown. A reload that fails throws. "Нет" leaves everything as it was.
void deleteCurrentRecord(const DeleteDef& row, const std::function<void()>& reloaded = {},
                         std::span<const int> shownOrder = {});
