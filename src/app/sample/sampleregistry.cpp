/*
 * Writes the in-memory registry into a new database and turns its list indexes into database keys.
 * buildSampleRegistry goes from the reference lists to models, makes, owners, cars, policies and
 * cases, each table after those it refers to. After a table is committed, keysByName reads it back
 * into a map from name to key, and keyOf resolves the references of later tables from it. Each
 * table has its own Batch, so a failure undoes the current table while those before it stay
 * committed.
 */
#include "sampleregistry.h"

#include "dateformat.h"
#include "dberror.h"
#include "sampledata.h"
#include "tdatamodule2.h"

#include <QHash>
#include <QStringList>
#include <functional>
#include <initializer_list>

namespace {

using Values = std::initializer_list<std::pair<const char*, QVariant>>;

// Calls of one procedure object inside one transaction: all are written, or
// none when one fails.
class Batch {
public:
    Batch(TDataModule2& module, db::StoredProc& proc) : module(module), proc(proc) { module.ADOAvto.beginTrans(); }
    // Rolls back when commit was not reached, as when a call or keyOf throws; after a commit no
    // transaction is open and nothing is done.
    ~Batch()
    {
        if (!module.ADOAvto.inTransaction())
            return;
        // Destructors are noexcept by default, so an error escaping here would end the program.
        try {
            module.ADOAvto.rollbackTrans();
        } catch (const db::DbError&) {
            // The error that brought us here is the one to report.
        }
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    void call(Values values)
    {
        for (const auto& [name, value] : values)
            proc.paramByName(QString::fromLatin1(name)).setValue(value);
        proc.execProc();
    }
    void commit() { module.ADOAvto.commitTrans(); }

private:
    TDataModule2& module;
    db::StoredProc& proc;
};

// Dates become ISO text, such as 2024-03-05, to match the form buildSampleRegistry gives the
// policy dates it looks up.
QString textAt(db::Field& field, int row)
{
    if (field.fieldClass() == db::FieldClass::DateTime)
        return field.dateTimeAt(row).date().toString(Qt::ISODate);
    return field.stringAt(row);
}

// The keys the database made, found by the fields that tell the records apart.
QHash<QString, QVariant> keysByName(db::Dataset& dataset, const char* keyField, QStringList nameFields)
{
    // Closed first, so that opening reads the table again with the rows just written.
    dataset.close();
    dataset.open();
    QHash<QString, QVariant> keys;
    db::Field& key = dataset.fieldByName(QString::fromLatin1(keyField));
    for (int row = 0; row < dataset.recordCount(); ++row) {
        QStringList parts;
        for (const QString& name : nameFields)
            parts << textAt(dataset.fieldByName(name), row);
        // A repeated name would replace the earlier key, so nameFields must tell all rows apart.
        // Their order has to be the one nameKey is given.
        keys.insert(parts.join(u'|'), key.valueAt(row));
    }
    dataset.close();
    return keys;
}

QString nameKey(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(u'|');
}

QVariant keyOf(const QHash<QString, QVariant>& keys, const QString& name)
{
    const auto it = keys.find(name);
    // Thrown while the arguments of a batch call are built, so the open batch rolls back instead
    // of writing a record without its reference.
    if (it == keys.end())
        throw db::DbError(QStringLiteral("Запись «%1» не найдена после записи").arg(name), db::Reason::Missing);
    return *it;
}

// A reference list of names: the names a new database lacks are added, and
// the keys of all of them returned.
QHash<QString, QVariant> referenceList(TDataModule2& m, db::TableDataset& dataset, db::StoredProc& proc,
                                       const char* keyName, const char* nameField, const std::vector<QString>& names)
{
    const QHash<QString, QVariant> present = keysByName(dataset, keyName, {QString::fromLatin1(nameField)});
    // Named variables, because constData() points into them and the pointers must last through the
    // calls below.
    const QByteArray keyParam = QByteArray("@") + keyName;
    const QByteArray nameParam = QByteArray("@") + nameField;
    Batch batch(m, proc);
    for (const QString& name : names)
        if (!present.contains(name))
            batch.call({{keyParam.constData(), 0}, {nameParam.constData(), name}});
    batch.commit();
    // Read again after the commit, since present lacks the keys of the names just added.
    return keysByName(dataset, keyName, {QString::fromLatin1(nameField)});
}

QString day(const QDate& date)
{
    // The procedures are given dates in this form; the lookup keys use ISO text instead, and the
    // two must not be mixed.
    return db::dateToStr(date);
}

} // namespace

SampleSummary buildSampleRegistry(const db::ConnectionSettings& settings)
{
    const sample::Registry r = sample::makeRegistry();
    TDataModule2 m(settings);
    if (!m.ADOAvto.created())
        throw db::DbError(QStringLiteral("База данных %1 уже существует; пример реестра создаётся только в новой базе данных")
                              .arg(settings.describe()));

    const auto bodyTypes = referenceList(m, m.ADOTipK, m.SPInsEdit_TipK, "ID_TK", "NameTK", r.bodyTypes);
    const auto colours = referenceList(m, m.ADOCvet, m.SPInsEdit_Cvet, "ID_C", "NameC", r.colours);
    const auto eventTypes = referenceList(m, m.ADOTipSS, m.SPInsEdit_TipSS, "ID_TSS", "NameTSS", r.eventTypes);
    const auto companies = referenceList(m, m.ADOStrahovayaK, m.SPInsEdit_StrahovayaK, "ID_SK", "NameSK", r.companies);

    {
        Batch batch(m, m.SPInsEdit_Model);
        for (const sample::Model& model : r.models)
            batch.call({{"@ID_MOD", 0}, {"@NameMod", model.name}, {"@GodMod", model.year},
                        {"@FK_TK", keyOf(bodyTypes, model.bodyType)}});
        batch.commit();
    }
    const auto models = keysByName(m.ADOModel, "ID_MOD", {"NameMod"});

    {
        Batch batch(m, m.SPInsEdit_Marka);
        for (const sample::Make& make : r.makes)
            batch.call({{"@ID_M", 0}, {"@NameM", make.name}, {"@FK_MOD", keyOf(models, make.model)}});
        batch.commit();
    }
    // One make name covers several models, Лада five of them, so the key needs both: Лада|Веста.
    const auto makes = keysByName(m.ADOMarka, "ID_M", {"NameM", "NameMod"});

    {
        Batch batch(m, m.SPInsEdit_Avtovladelec);
        for (const sample::Owner& o : r.owners)
            batch.call({{"@ID_AV", QString()}, {"@FIO", o.fio}, {"@Adres", o.address}, {"@Telefon", o.telephone},
                        {"@DataR", day(o.registered)}, {"@DataVU", day(o.licenceIssued)},
                        {"@KatVU", o.licenceCategory}});
        batch.commit();
    }
    // The full name alone is enough because makeRegistry rejects repeated names.
    const auto owners = keysByName(m.ADOAvtovladelec, "ID_AV", {"FIO"});

    {
        Batch batch(m, m.SPInsEdit_Avtomobil);
        for (const sample::Car& c : r.cars) {
            const sample::Make& make = r.makes[c.make];
            batch.call({{"@ID_AM", QString()}, {"@God", c.year}, {"@DataAM", day(c.registered)},
                        {"@Gosnomer", c.registrationNumber}, {"@FK_M", keyOf(makes, nameKey({make.name, make.model}))},
                        {"@FK_C", keyOf(colours, c.colour)}, {"@FK_AV", keyOf(owners, r.owners[c.owner].fio)}});
        }
        batch.commit();
    }
    const auto cars = keysByName(m.ADOAvtomobil, "ID_AM", {"Gosnomer"});

    {
        Batch batch(m, m.SPInsEdit_Strahovka);
        for (const sample::Policy& p : r.policies)
            batch.call({{"@ID_S", QString()}, {"@FK_SK", keyOf(companies, p.company)}, {"@DataS", day(p.date)},
                        {"@FK_AM", keyOf(cars, r.cars[p.car].registrationNumber)}});
        batch.commit();
    }
    // A renewed car has two policies, so its number is not enough; the date separates them.
    const auto policies = keysByName(m.ADOStrahovka, "ID_S", {"Gosnomer", "DataS"});

    {
        Batch batch(m, m.SPInsEdit_StrahovoyS);
        for (const sample::Case& c : r.cases) {
            const sample::Policy& p = r.policies[c.policy];
            // Follows the indexes from case to policy to car and builds the same text keysByName
            // made, such as А007ВЕ69|2024-03-05.
            const QString policy = nameKey({r.cars[p.car].registrationNumber, p.date.toString(Qt::ISODate)});
            batch.call({{"@ID_SS", QString()}, {"@FK_TSS", keyOf(eventTypes, c.eventType)}, {"@DataSS", day(c.date)},
                        {"@FK_S", keyOf(policies, policy)}});
        }
        batch.commit();
    }

    // Counted from the lists in memory; reached only when every batch has committed.
    return {int(r.owners.size()), int(r.cars.size()), int(r.policies.size()), int(r.cases.size())};
}
