/*
 * Adds linked rows to a test registry and fills an editor's inputs from "name=value" texts.
 * addExtras keeps the keys of its rows in r.keys under short names, so it runs before any text
 * that uses them. expand and fill turn "{sedan}" into the key held there, and moveTo finds a row
 * by its key.
 */
#include "editorfixture.h"

#include "dataset.h"
#include "dateformat.h"
#include "datetimepicker.h"
#include "dblookupcombobox.h"
#include "taddtable.h"
#include "tdatamodule2.h"
#include "testdb.h"

#include <QLineEdit>
#include <QTest>

// Седан and Белый must exist already; the sedan key is read before the model that refers to it is
// added.
void addExtras(TDataModule2& m, TestDb& t, Registry& r)
{
    callProc(m, "SPInsEdit_Avtovladelec",
             {{"@ID_AV", ""}, {"@FIO", "Петров П. П."}, {"@Adres", "Клин"}, {"@Telefon", "456"},
              {"@DataR", "02.02.2012"}, {"@DataVU", "03.03.2003"}, {"@KatVU", "C"}});
    r.keys["owner2"] = t.scalar("SELECT \"ID_AV\" FROM \"Avtovladelec\" WHERE \"FIO\" = 'Петров П. П.'");
    r.keys["sedan"] = t.scalar("SELECT \"ID_TK\" FROM \"TipK\" WHERE \"NameTK\" = 'Седан'").toLongLong();
    r.keys["white"] = t.scalar("SELECT \"ID_C\" FROM \"Cvet\" WHERE \"NameC\" = 'Белый'").toLongLong();
    callProc(m, "SPInsEdit_Model",
             {{"@ID_MOD", 0}, {"@NameMod", "Нива"}, {"@GodMod", "1977"}, {"@FK_TK", r.keys["sedan"]}});
    r.keys["model2"] = t.scalar("SELECT \"ID_MOD\" FROM \"Model\" WHERE \"NameMod\" = 'Нива'").toLongLong();
    callProc(m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Гарант"}});
    r.keys["company2"] = t.scalar("SELECT \"ID_SK\" FROM \"StrahovayaK\" WHERE \"NameSK\" = 'Гарант'").toLongLong();
}

// A placeholder without a key in r stays as written.
QString expand(QString text, const Registry& r)
{
    for (auto it = r.keys.begin(); it != r.keys.end(); ++it)
        text.replace("{" + it.key() + "}", it.value().toString());
    return text;
}

// Keys are compared as text, so a numeric 7 matches "7"; on success the dataset stays on that row.
bool moveTo(db::Dataset& d, const QString& keyField, const QVariant& key)
{
    for (int row = 0; row < d.recordCount(); ++row) {
        d.setRecNo(row);
        if (d.fieldByName(keyField).asString() == key.toString())
            return true;
    }
    return false;
}

void fill(TAddTable& editor, const QStringList& inputs, const Registry& r)
{
    for (const QString& item : inputs) {
        const QString name = item.section('=', 0, 0);
        // Only the first '=' splits: "a=b=c" gives value "b=c".
        const QString value = expand(item.section('=', 1), r);
        // A lookup gets the stored key with its type, not the expanded text; an unknown name gives
        // it an invalid QVariant.
        if (auto* e = editor.findChild<QLineEdit*>(name))
            e->setText(value);
        else if (auto* l = editor.findChild<TDBLookupComboBox*>(name))
            l->setKeyValue(r.keys.value(item.section('=', 1).remove('{').remove('}')));
        else if (auto* p = editor.findChild<TDateTimePicker*>(name))
            p->setDate(db::strToDate(value));
        else
            QFAIL(qPrintable("no input " + name));
    }
}
