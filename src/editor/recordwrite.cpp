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
        rows.push_back({ownWindow ? t.window.tag : caseTag, n.deleteObject, n.keyParameter, schema::key(t).name,
                        schema::integerKey(t), n.dataset, !ownWindow, t.namedBy});
    }
    return rows;
}

} // namespace

WriteResult writeRecord(const RecordWrite& write)
{
    db::Connection& connection = DataModule2->ADOAvto;
    db::AddedRecord added{write.addedTo, {}};
    QString key;
    try {
        connection.beginTrans();
        db::LoadedRecord* record = write.prepare();
        db::execAndCommit(connection, write.procedure, record, write.addedTo.isEmpty() ? nullptr : &added);
        key = record ? record->keyText() : added.key;
    } catch (const std::exception& e) {
        connection.rollbackTrans();
        const auto* refusal = dynamic_cast<const db::DbError*>(&e);
        ShowMessage(write.refused, withServerText(write.reason ? write.reason(e) : reasonText(e), e));
        return {false, refusal ? refusal->reason() : db::Reason::Other};
    } catch (...) {
        connection.rollbackTrans();
        ShowMessage(write.refused);
        return {};
    }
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
    const QString next = keyOfNeighbour(rows, shownOrder);
    writeRecord({
        .procedure = proc,
        .written = formtexts::deleted(),
        .refused = row.fullStop ? formtexts::refused() : formtexts::refusedDelete(),
        .prepare = [&]() -> db::LoadedRecord* {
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
            makeCurrent(rows, next);
            if (reloaded)
                reloaded();
        },
    });
}
