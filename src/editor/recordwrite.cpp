#include "recordwrite.h"

#include "dataset.h"
#include "formtexts.h"
#include "loadedrecord.h"
#include "messages.h"
#include "readwait.h"
#include "reasontext.h"
#include "storedproc.h"
#include "tdatamodule2.h"

namespace {

// Every delete of the windows: the browsers' tables by their tags, then the
// policy window's policies and cases.
const DeleteDef deletes[] = {
    {1, "SPDel_Avtomobil", "@ID_AM", "ID_AM", false, "ADOAvtomobil", false},
    {2, "SPDel_Avtovladelec", "@ID_AV", "ID_AV", false, "ADOAvtovladelec", false},
    {3, "SPDel_Cvet", "@ID_C", "ID_C", true, "ADOCvet", false},
    {5, "SPDel_Marka", "@ID_M", "ID_M", true, "ADOMarka", false},
    {6, "SPDel_Model", "@ID_MOD", "ID_MOD", true, "ADOModel", false},
    {7, "SPDel_StrahovayaK", "@ID_SK", "ID_SK", true, "ADOStrahovayaK", false},
    {8, "SPDel_TipSS", "@ID_TSS", "ID_TSS", true, "ADOTipSS", false},
    {9, "SPDel_TipK", "@ID_TK", "ID_TK", true, "ADOTipK", false},
    {10, "SPDel_Strahovka", "@ID_S", "ID_S", false, "ADOStrahovka", false},
    {caseTag, "SPDel_StrahovoyS", "@ID_SS", "ID_SS", false, "VSPStrahS", true},
};

} // namespace

WriteResult writeRecord(const RecordWrite& write)
{
    db::Connection& connection = DataModule2->ADOAvto;
    try {
        connection.beginTrans();
        db::LoadedRecord* record = write.prepare();
        db::execAndCommit(connection, write.procedure, record);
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
    return {true};
}

const DeleteDef* deleteDef(int tag)
{
    for (const DeleteDef& d : deletes)
        if (d.tag == tag)
            return &d;
    return nullptr;
}

void deleteCurrentRecord(const DeleteDef& row, const std::function<void()>& reloaded)
{
    TDataModule2& m = *DataModule2;
    db::StoredProc& proc = *m.storedProc(QString::fromLatin1(row.procedure));
    db::Dataset& rows = *m.dataset(QString::fromLatin1(row.dataset));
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
            if (reloaded)
                reloaded();
        },
    });
}
