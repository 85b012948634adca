/*
 * Replaces the file opener and the message and error sinks with recording lambdas for as long as a
 * ReportCapture lives, and fills a test registry through the SPInsEdit procedures. The constructor
 * keeps what each setter returns and the destructor sets it again, so captures that overlap must
 * end in reverse order. The builder inserts a record, then queries the key it was given, and
 * callers pass that key on: a make, colour and owner come before a car, a car and company before a
 * policy. OnePolicy runs this chain once and then reopens the lists.
 */
#include "reportfixture.h"

#include "registry.h"
#include "tdatamodule2.h"

#include <QDir>
#include <QFileInfo>

namespace {
// The report folder gone, whatever a test left there: a link or a file is
// removed itself, never what it points to.
void removeReportFolder()
{
    const QString path = reports::reportFolder();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder would pass it too; asking isSymLink() first
    // keeps removeRecursively() away from the target's contents.
    if (info.isSymLink() || info.isFile())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}
} // namespace

// The test's own temporary folder stays (see ownconfiguration.cpp): the
// report folder in it is removed instead, so that each capture starts
// without one and the environment never changes under a reader thread.
ReportCapture::ReportCapture(bool openerSucceeds) : tmpdir(QDir::tempPath()), tmpdirVariable(qgetenv("TMPDIR"))
{
    removeReportFolder();
    // The lambdas hold `this`, so they are valid only until the destructor puts the former opener
    // and sinks back.
    oldOpener = reports::setFileOpener([this, openerSucceeds](const QString& path) {
        opened << path;
        return openerSucceeds;
    });
    oldSink = setMessageSink([this](const QString& text) { messages << text; });
    oldErrorSink = setErrorSink([this](const QString& text) { errors << text; });
}

ReportCapture::~ReportCapture()
{
    reports::setFileOpener(oldOpener);
    setMessageSink(oldSink);
    setErrorSink(oldErrorSink);
    // Put back only where a test moved it on purpose (a folder that fails).
    if (qgetenv("TMPDIR") != tmpdirVariable)
        qputenv("TMPDIR", tmpdirVariable);
    // Comes after TMPDIR is back, so that the folder looked up is the one in the test's own
    // temporary folder.
    removeReportFolder();
}

QString ReportCapture::folder() const
{
    return reports::reportFolder();
}

QStringList ReportCapture::files() const
{
    // Sorted by name, not by time of writing; a folder that does not exist gives an empty list.
    return QDir(folder()).entryList({QStringLiteral("*.xlsx"), QStringLiteral("*.docx")}, QDir::Files,
                                      QDir::Name);
}

qint64 RegistryBuilder::lastKey(const char* table, const char* key)
{
    // Gives the new record's key only when called straight after the insert and while keys grow.
    // An empty table has a null maximum, which becomes 0.
    return db.scalar(QStringLiteral("SELECT max(\"%1\") FROM \"%2\"")
                         .arg(QString::fromLatin1(key), QString::fromLatin1(table)))
        .toLongLong();
}

QString RegistryBuilder::keyWhere(const char* table, const char* key, const char* column, const QString& value)
{
    // Doubles each quote for the SQL literal: O'Neil becomes 'O''Neil'. If two rows hold the
    // value, nothing here decides whose key is returned, so a test needs distinct names and plate
    // numbers.
    QString literal = value;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    return db.scalar(QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE \"%3\" = '%4'")
                         .arg(QString::fromLatin1(key), QString::fromLatin1(table), QString::fromLatin1(column),
                              literal));
}

qint64 RegistryBuilder::colour(const QString& name)
{
    callProc(module, "SPInsEdit_Cvet", {{"@ID_C", 0}, {"@NameC", name}});
    return lastKey("Cvet", "ID_C");
}

qint64 RegistryBuilder::make(const QString& name)
{
    // Numbers the body and model names, so the first make gets "Кузов 1" and "Модель 1", the
    // second "Кузов 2" and "Модель 2". The order is fixed: the model needs the body's key, and the
    // make the model's.
    ++models;
    callProc(module, "SPInsEdit_TipK", {{"@ID_TK", 0}, {"@NameTK", QStringLiteral("Кузов %1").arg(models)}});
    const qint64 body = lastKey("TipK", "ID_TK");
    callProc(module, "SPInsEdit_Model", {{"@ID_MOD", 0}, {"@NameMod", QStringLiteral("Модель %1").arg(models)},
                             {"@GodMod", QStringLiteral("2000")}, {"@FK_TK", body}});
    const qint64 model = lastKey("Model", "ID_MOD");
    callProc(module, "SPInsEdit_Marka", {{"@ID_M", 0}, {"@NameM", name}, {"@FK_MOD", model}});
    return lastKey("Marka", "ID_M");
}

qint64 RegistryBuilder::company(const QString& name)
{
    callProc(module, "SPInsEdit_StrahovayaK", {{"@ID_SK", 0}, {"@NameSK", name}});
    return lastKey("StrahovayaK", "ID_SK");
}

QString RegistryBuilder::owner(const QString& fio, const QString& registered)
{
    callProc(module, "SPInsEdit_Avtovladelec", {{"@ID_AV", QStringLiteral("")}, {"@FIO", fio}, {"@Adres", QStringLiteral("Тверь")},
                                    {"@Telefon", QStringLiteral("123")}, {"@DataR", registered},
                                    {"@DataVU", QStringLiteral("01.01.2010")}, {"@KatVU", QStringLiteral("B")}});
    // This key is a string, so it is found by the name just stored instead of by the highest
    // number.
    return keyWhere("Avtovladelec", "ID_AV", "FIO", fio);
}

QString RegistryBuilder::car(const QString& gosnomer, const QString& year, qint64 make, qint64 colour,
                             const QString& owner)
{
    callProc(module, "SPInsEdit_Avtomobil", {{"@ID_AM", QStringLiteral("")}, {"@God", year}, {"@DataAM", QStringLiteral("15.05.2013")},
                                 {"@Gosnomer", gosnomer}, {"@FK_M", make}, {"@FK_C", colour}, {"@FK_AV", owner}});
    return keyWhere("Avtomobil", "ID_AM", "Gosnomer", gosnomer);
}

void RegistryBuilder::policy(const QString& car, qint64 company, const QString& date)
{
    callProc(module, "SPInsEdit_Strahovka", {{"@ID_S", QStringLiteral("")}, {"@FK_SK", company}, {"@DataS", date}, {"@FK_AM", car}});
}

void RegistryBuilder::refresh()
{
    // The inserts went past these datasets; closing and opening them makes them read the new rows.
    for (db::Dataset* d : {static_cast<db::Dataset*>(&module.ADOAvtomobil), static_cast<db::Dataset*>(&module.ADOAvtovladelec)}) {
        d->close();
        d->open();
    }
}

// The module is built on the database, so `db` is declared before it and destroyed after it.
OnePolicy::OnePolicy(TestDb::Backend backend) : db(backend), module(db)
{
    RegistryBuilder r(*module, db);
    const qint64 white = r.colour("Белый"), lada = r.make("Лада");
    owner = r.owner("Иванов И. И.", "10.01.2013");
    car = r.car("А123ВС", "2012", lada, white, owner);
    r.policy(car, r.company("Согаз"), "01.02.2014");
    r.refresh();
}
