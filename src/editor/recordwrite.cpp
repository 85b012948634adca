/*
 * Carries out the windows' writes, each as a transaction around one stored procedure call, and
 * reports the outcome to the clerk. writeRecord is the common path: it lets the caller set the
 * parameters, adds the search for an equal record when asked to, and commits or rolls back.
 * Deletes take the same path, with their procedure, key and dataset looked up by tag in a list
 * made from the schema.
 */
#include "recordwrite.h"

#include "currentrecord.h"
#include "dataset.h"
#include "formtexts.h"
#include "loadedrecord.h"
#include "messages.h"
#include "readwait.h"
#include "reasontext.h"
#include "schema.h"
#include "storedproc.h"
#include "tdatamodule2.h"
#include "viewreader.h"

#include <optional>
#include <vector>

namespace {

// Every delete of the windows, from the tables' description: the browsers'
// tables and the policy window's policies by their tags, the cases, which
// have no window of their own, by caseTag.
std::vector<DeleteDef> makeDeletes()
{
    std::vector<DeleteDef> rows;
    for (const schema::TableDef& t : schema::tables) {
        const schema::Names& n = schema::names(t);
        const bool ownWindow = t.window.tag > 0;
        // A table without a window gets caseTag, and its refusal ends with a full stop. deleteDef
        // returns the first row of a tag, so a second table without a window would not be found.
        rows.push_back({ownWindow ? t.window.tag : caseTag, n.deleteObject, n.keyParameter, schema::key(t).name,
                        schema::integerKey(t), n.dataset, !ownWindow, t.namedBy});
    }
    return rows;
}

} // namespace

// Reads the values out of the save's parameters, so these must be set before the call.
db::SameValues sameValues(const schema::TableDef& table, db::StoredProc& save)
{
    const schema::Names& n = schema::names(table);
    const db::Parameter& key = save.paramByName(QString::fromLatin1(n.keyParameter));
    db::SameValues same;
    same.keyColumn = schema::key(table).name;
    same.ownKey = {{}, key.dataType(), key.boundValue()};
    // The other records are in the table's list or, without one, in the rows
    // its procedure returns given those of the values that it takes.
    db::StoredProc* reader = table.view ? nullptr : DataModule2->storedProc(QString::fromLatin1(n.dataset));
    if (!table.view && !reader)
        throw db::DbError(QStringLiteral("no list of %1").arg(QString::fromLatin1(table.name)));
    same.list = reader ? reader->baseName() : QByteArray(table.view);
    same.procedure = reader != nullptr;
    for (const char* column : table.sameBy) {
        const schema::ColumnDef& c = schema::column(table, column);
        const QString name = QString::fromStdString(schema::parameterName(c));
        const db::Parameter& value = save.paramByName(name);
        // A value the list's procedure has a parameter for narrows the rows it returns; the others
        // are compared with the columns of those rows. With a view there is no reader, and every
        // value is compared.
        if (reader && reader->parameters().findParam(name))
            same.arguments.push_back({name.toLatin1(), value.dataType(), value.boundValue()});
        else
            same.compared.push_back({column, {{}, value.dataType(), value.boundValue()}, c.references != nullptr});
    }
    // Each parameter the reader binds must have received a value above: if it binds two and only
    // one matched, the search cannot be made and the save ends in an error.
    if (reader && same.arguments.size() != reader->parameters().bound().size())
        throw db::DbError(QStringLiteral("%1 takes more than the values of %2")
                              .arg(QString::fromLatin1(same.list), QString::fromLatin1(table.name)));
    return same;
}

WriteResult writeRecord(const RecordWrite& write)
{
    db::Connection& connection = DataModule2->ADOAvto;
    db::AddedRecord added{write.addedTo, {}};
    QString key;
    bool lookForSame = write.sameIn && !write.sameIn->sameBy.empty();
    // Goes round again only when the clerk agrees to write a record equal to another; every other
    // outcome leaves the loop.
    for (;;) {
        try {
            connection.beginTrans();
            // Must come before sameValues, which reads the parameters set here. It runs anew on a
            // second pass, so it has to bear being called twice.
            db::LoadedRecord* record = write.prepare();
            std::optional<db::SameValues> same;
            if (lookForSame)
                same = sameValues(*write.sameIn, write.procedure);
            db::execAndCommit(connection, write.procedure, record, write.addedTo.isEmpty() ? nullptr : &added,
                              same ? &*same : nullptr);
            // A change keeps the key of its loaded record, an add takes the one read back; a
            // delete has neither, and the key stays empty.
            key = record ? record->keyText() : added.key;
            break;
        } catch (const std::exception& e) {
            connection.rollbackTrans();
            const auto* refusal = dynamic_cast<const db::DbError*>(&e);
            if (refusal && refusal->reason() == db::Reason::Same) {
                if (!AskQuestion(formtexts::alreadyThere(write.named ? write.named() : QString())))
                    return {false, db::Reason::Same};
                lookForSame = false;
                continue;
            }
            ShowMessage(write.refused, withServerText(write.reason ? write.reason(e) : reasonText(e), e));
            return {false, refusal ? refusal->reason() : db::Reason::Other};
        } catch (...) {
            connection.rollbackTrans();
            ShowMessage(write.refused);
            return {};
        }
    }
    // Outside the try on purpose: the data is committed, so an exception from here reaches the
    // caller without a rollback or the refusal text.
    if (write.committed)
        write.committed();
    ShowMessage(write.written);
    return {true, db::Reason::Other, key};
}

const DeleteDef* deleteDef(int tag)
{
    static const std::vector<DeleteDef> deletes = makeDeletes();
    for (const DeleteDef& d : deletes)
        if (d.tag == tag)
            return &d;
    return nullptr;
}

void deleteCurrentRecord(const DeleteDef& row, const std::function<void()>& reloaded,
                         std::span<const int> shownOrder)
{
    TDataModule2& m = *DataModule2;
    db::StoredProc& proc = *m.storedProc(QString::fromLatin1(row.procedure));
    db::Dataset& rows = *m.dataset(QString::fromLatin1(row.dataset));
    if (rows.active() && rows.recNo() >= 0
        && !AskQuestion(formtexts::deleteQuestion(recordName(rows, row.namedBy))))
        return;
    // Taken while the record is still among the rows, since its place is lost after the reload.
    // With 5, 7, 9 shown, deleting 7 leads to 9, and deleting 9 leads to 7.
    const QString next = keyOfNeighbour(rows, shownOrder);
    writeRecord({
        .procedure = proc,
        .written = formtexts::deleted(),
        .refused = row.fullStop ? formtexts::refused() : formtexts::refusedDelete(),
        .prepare = [&]() -> db::LoadedRecord* {
            // The key is read from the dataset's current row, so that row must not move between
            // the question and this point.
            const db::Field& key = rows.fieldByName(QString::fromLatin1(row.keyField));
            proc.paramByName(QString::fromLatin1(row.parameter))
                .setValue(row.integerKey ? QVariant(key.asInteger()) : QVariant(key.asString()));
            return nullptr;
        },
        // Once committed the row is gone: a failure to reload is not a failed
        // delete, so it is reported as what it is rather than as "repeat".
        .committed = [&] {
            db::Dataset* const reread[] = {&rows};
            reopenWaiting(reread, formtexts::reloading());
            // Only after the reopen, which puts the first row in front; if the neighbour has
            // vanished too, that row stays current.
            makeCurrent(rows, next);
            // Comes last, so that the window sets its buttons by the record that is now current.
            if (reloaded)
                reloaded();
        },
    });
}
