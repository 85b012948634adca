/*
 * Fills a database with a small set of linked rows by calling the program's stored procedures.
 * makeRegistry supplies the first rows and their keys; companies, owners, cars, policies and
 * insured cases are then added in that order, because each later row refers to the key of an
 * earlier one. After an insert, keyOf reads the table again to find the new key by a text that
 * identifies the row.
 */
#include "screenregistry.h"

#include "registry.h"
#include "tdatamodule2.h"
#include "testdb.h"

namespace {

// The key of the row whose field holds the text, read anew.
QVariant keyOf(db::Dataset& rows, const char* keyField, const char* field, const QString& text)
{
    // Closing and opening again runs the query anew; without it the row just inserted would not be
    // among those searched. The first match wins, so the text should be unique, and no match gives
    // an invalid QVariant.
    rows.setActive(false);
    rows.setActive(true);
    const db::Field& f = rows.fieldByName(QString::fromLatin1(field));
    for (int row = 0; row < rows.recordCount(); ++row)
        if (f.stringAt(row) == text)
            return rows.fieldByName(QString::fromLatin1(keyField)).valueAt(row);
    return {};
}

} // namespace

void buildScreenRegistry(TestDb& db)
{
    auto module = openModule(db.settings(), false);
    TDataModule2& m = *module;
    Registry r = makeRegistry(m, db);

    callProc(m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Росгосстрах"}});
    callProc(m, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", "Ингосстрах"}});
    // One company per person below, taken in turn through next. A fourth person would need a
    // fourth entry here, or the index would run past the end.
    const QVariant companies[] = {keyOf(m.ADOStrahovayaK, "ID_SK", "NameSK", QStringLiteral("Росгосстрах")),
                                  keyOf(m.ADOStrahovayaK, "ID_SK", "NameSK", QStringLiteral("Ингосстрах")),
                                  r.keys["company"]};
    int next = 0;
    const struct {
        const char *fio, *address, *phone, *registered, *licence, *category;
        const char *year, *number, *insured;
    } people[] = {
        {"Петрова Анна Сергеевна", "г. Тверь, ул. Советская, д. 12, кв. 4", "+7 4822 34-56-78", "14.03.2012",
         "02.09.2008", "B", "2009", "В456ОР69", "03.04.2013"},
        {"Смирнов Дмитрий Алексеевич", "г. Тверь, пр-т Чайковского, д. 5", "+7 910 123-45-67", "21.11.2012",
         "15.06.2005", "B, C", "2011", "К789МН69", "11.02.2013"},
        {"Кузнецова Елена Викторовна", "г. Торжок, ул. Ленина, д. 3", "+7 915 765-43-21", "07.02.2013",
         "30.01.2011", "B", "2013", "Е321КХ69", "25.04.2013"},
    };
    for (const auto& p : people) {
        callProc(m, "SPInsEdit_Avtovladelec",
                 {{"@ID_AV", ""}, {"@FIO", QString::fromUtf8(p.fio)}, {"@Adres", QString::fromUtf8(p.address)},
                  {"@Telefon", QString::fromUtf8(p.phone)}, {"@DataR", p.registered}, {"@DataVU", p.licence},
                  {"@KatVU", QString::fromUtf8(p.category)}});
        // The owner's key must be known before the car is added, and the car's before the policy.
        const QVariant owner = keyOf(m.ADOAvtovladelec, "ID_AV", "FIO", QString::fromUtf8(p.fio));
        callProc(m, "SPInsEdit_Avtomobil",
                 {{"@ID_AM", ""}, {"@God", p.year}, {"@DataAM", p.registered},
                  {"@Gosnomer", QString::fromUtf8(p.number)}, {"@FK_M", r.keys["make"]},
                  {"@FK_C", r.keys["colour"]}, {"@FK_AV", owner}});
        const QVariant car = keyOf(m.ADOAvtomobil, "ID_AM", "Gosnomer", QString::fromUtf8(p.number));
        callProc(m, "SPInsEdit_Strahovka",
                 {{"@ID_S", ""}, {"@FK_SK", companies[next++]}, {"@DataS", p.insured}, {"@FK_AM", car}});
    }
    // The policy listed first, which the policy window opens at, has cases.
    m.ADOStrahovka.setActive(false);
    m.ADOStrahovka.setActive(true);
    // Row 0 after reopening, so the choice follows the dataset's own order, with the policies
    // added above included.
    const QVariant first = m.ADOStrahovka.fieldByName(QStringLiteral("ID_S")).valueAt(0);
    for (const char* day : {"02.06.2013", "17.08.2013", "09.10.2013"})
        callProc(m, "SPInsEdit_StrahovoyS",
                 {{"@ID_SS", ""}, {"@FK_TSS", r.keys["tipss"]}, {"@DataSS", day}, {"@FK_S", first}});
}
