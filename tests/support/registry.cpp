/*
 * Fills and rereads a registry for tests. callProc runs one procedure in a transaction of its own,
 * and makeRegistry chains such calls, reading each new key back through the test database to pass
 * it to the next. reloadAll and reopenAll bring the module's datasets up to date afterwards, the
 * first all together, the second one by one.
 */
#include "registry.h"

#include "dberror.h"
#include "tdatamodule2.h"
#include "testdb.h"

void callProc(TDataModule2& m, const char* component, const Args& args)
{
    db::StoredProc* p = m.storedProc(QString::fromLatin1(component));
    // Checked before the transaction begins, so a wrong name leaves nothing to roll back.
    if (!p)
        throw db::DbError(QStringLiteral("no procedure object %1").arg(QString::fromLatin1(component)));
    m.ADOAvto.beginTrans();
    try {
        // Inside the try, so a wrong parameter name or value rolls back as well.
        for (const auto& a : args)
            p->paramByName(a.first).setValue(a.second);
        p->execProc();
        m.ADOAvto.commitTrans();
    } catch (...) {
        m.ADOAvto.rollbackTrans();
        throw;
    }
}

int reloadAll(TDataModule2& m)
{
    std::vector<db::Dataset*> all;
    for (db::TableDataset* d : m.tableDatasets())
        all.push_back(d);
    // Not taken from tableDatasets(), so it is added here to be read in the same round.
    all.push_back(&m.VSPStrahS);
    db::reopenTogether(all);
    return m.ADOCvet.recordCount();
}

void reopen(db::Dataset& d)
{
    // Closing first is what makes the second call read the rows again.
    d.setActive(false);
    d.setActive(true);
}

void reopenAll(TDataModule2& m)
{
    for (db::TableDataset* d : m.tableDatasets())
        reopen(*d);
}

// The order follows the foreign keys: the model needs the body type, the make the model, the car
// its make, colour and owner, the policy its company and car, the case its policy. It counts on
// tables without rows of their own: most keys are read with no WHERE, so an older row could be
// taken for the new one.
Registry makeRegistry(TDataModule2& m, TestDb& t)
{
    Registry r;
    auto key = [&](const char* sql) { return t.scalar(QString::fromUtf8(sql)); };
    callProc(m, "SPInsEdit_TipK", {{"@ID_TK", 0}, {"@NameTK", "Купе"}});
    // Looked up by name, so other body types may already be in the table; the colour is found the
    // same way.
    r.keys["tipk"] = key("SELECT \"ID_TK\" FROM \"TipK\" WHERE \"NameTK\" = 'Купе'").toLongLong();
    callProc(m, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", "Оранжевый"}});
    r.keys["colour"] = key("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Оранжевый'").toLongLong();
    callProc(m, "SPInsEdit_Model", {{"@ID_MOD", 0}, {"@NameMod", "Вектор"}, {"@GodMod", "2010"}, {"@FK_TK", r.keys["tipk"]}});
    r.keys["model"] = key("SELECT \"ID_MOD\" FROM \"Model\"").toLongLong();
    callProc(m, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", "Лада"}, {"@FK_MOD", r.keys["model"]}});
    r.keys["make"] = key("SELECT \"ID_M\" FROM \"Marka\"").toLongLong();
    callProc(m, "SPInsEdit_Avtovladelec", {{"@ID_AV", ""}, {"@FIO", "Иванов И. И."}, {"@Adres", "Тверь"},
                                       {"@Telefon", "123"}, {"@DataR", "10.01.2013"},
                                       {"@DataVU", "01.01.2010"}, {"@KatVU", "B"}});
    // Kept as the database gives it, with no conversion to a number; the car, policy and case keys
    // are too.
    r.keys["owner"] = key("SELECT \"ID_AV\" FROM \"Avtovladelec\"");
    callProc(m, "SPInsEdit_Avtomobil", {{"@ID_AM", ""}, {"@God", "2012"}, {"@DataAM", "15.05.2013"},
                                    {"@Gosnomer", "А123ВС"}, {"@FK_M", r.keys["make"]},
                                    {"@FK_C", r.keys["colour"]}, {"@FK_AV", r.keys["owner"]}});
    r.keys["car"] = key("SELECT \"ID_AM\" FROM \"Avtomobil\"");
    callProc(m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Надёжная"}});
    r.keys["company"] = key("SELECT \"ID_SK\" FROM \"StrahovayaK\"").toLongLong();
    callProc(m, "SPInsEdit_Strahovka", {{"@ID_S", ""}, {"@FK_SK", r.keys["company"]}, {"@DataS", "20.05.2013"},
                                    {"@FK_AM", r.keys["car"]}});
    r.keys["policy"] = key("SELECT \"ID_S\" FROM \"Strahovka\"");
    // No case type is added: the lowest one already in the table is used, so the schema must bring
    // at least one.
    r.keys["tipss"] = key("SELECT min(\"ID_TSS\") FROM \"TipSS\"").toLongLong();
    callProc(m, "SPInsEdit_StrahovoyS", {{"@ID_SS", ""}, {"@FK_TSS", r.keys["tipss"]}, {"@DataSS", "21.05.2013"},
                                     {"@FK_S", r.keys["policy"]}});
    r.keys["case"] = key("SELECT \"ID_SS\" FROM \"StrahovoyS\"");
    return r;
}

