/*
 * Makes the live datasets, stored procedures and data sources from the declarations in moduledefs,
 * binds the named members to them and opens the database. Construction runs in a fixed order:
 * lists and procedures first, then the sources that look them up, then the references, and last
 * the connection, the rights and the registry's place. The vectors own the components, while the
 * members and the lookup functions hand out references and plain pointers to them. Change
 * following starts on request and is ended first in the destructor, and the contract scripts used
 * for opening are loaded from Qt resources.
 */
#include "tdatamodule2.h"

#include "dberror.h"
#include "moduledefs.h"
#include "schema.h"

#include <QFile>

// The constructor does not set this; whoever creates the module assigns it.
TDataModule2* DataModule2 = nullptr;

namespace {

// Held by unique_ptr so that a component keeps its address when the vector grows or is moved; the
// reference members and data sources rely on that.
std::vector<std::unique_ptr<db::TableDataset>> makeLists(db::Connection& connection)
{
    std::vector<std::unique_ptr<db::TableDataset>> made;
    for (const moduledefs::TableDef& def : moduledefs::tables)
        made.push_back(std::make_unique<db::TableDataset>(connection, def));
    return made;
}

std::vector<std::unique_ptr<db::StoredProc>> makeProcs(db::Connection& connection)
{
    std::vector<std::unique_ptr<db::StoredProc>> made;
    for (const moduledefs::ProcDef& def : moduledefs::procedures)
        made.push_back(std::make_unique<db::StoredProc>(connection, def));
    return made;
}

std::vector<std::unique_ptr<db::DataSource>> makeSources(TDataModule2& m)
{
    std::vector<std::unique_ptr<db::DataSource>> made;
    for (const moduledefs::SourceDef& def : moduledefs::sources) {
        // Called while the module is still being constructed, so lists and procs must already be
        // filled. Datasets are searched before procedures, which is how DSStrahS gets to
        // VSPStrahS.
        db::Dataset* d = m.dataset(QString::fromLatin1(def.dataset));
        if (!d)
            throw std::logic_error(def.component);
        made.push_back(std::make_unique<db::DataSource>(QString::fromLatin1(def.component), *d));
    }
    return made;
}

// Binds the reference members, which cannot be null: a name missing from the declarations stops
// construction with a logic_error.
template <typename Component>
Component& named(const std::vector<std::unique_ptr<Component>>& list, const char* name)
{
    for (const auto& c : list)
        if (c->objectName() == QLatin1String(name))
            return *c;
    throw std::logic_error(std::string("no component ") + name);
}

} // namespace

db::TableDataset& TDataModule2::listNamed(const char* name) { return named(lists, name); }
db::StoredProc& TDataModule2::procNamed(const char* name) { return named(procs, name); }
db::DataSource& TDataModule2::sourceNamed(const char* name) { return named(sources, name); }

// Members are initialised in the order the class declares them, not in the order written here. The
// class must therefore declare ADOAvto first, then lists, procs and sources, and the references
// after them.
TDataModule2::TDataModule2(const db::ConnectionSettings& settings, db::WaitHook wait, QObject* parent)
    : QObject(parent),
      lists(makeLists(ADOAvto)),
      procs(makeProcs(ADOAvto)),
      sources(makeSources(*this)),
      ADOAvtomobil(listNamed("ADOAvtomobil")),
      ADOAvtovladelec(listNamed("ADOAvtovladelec")),
      ADOCvet(listNamed("ADOCvet")),
      ADOMarka(listNamed("ADOMarka")),
      ADOModel(listNamed("ADOModel")),
      ADOStrahovayaK(listNamed("ADOStrahovayaK")),
      ADOStrahovka(listNamed("ADOStrahovka")),
      ADOTipK(listNamed("ADOTipK")),
      ADOTipSS(listNamed("ADOTipSS")),
      SPDel_Avtomobil(procNamed("SPDel_Avtomobil")),
      SPDel_Avtovladelec(procNamed("SPDel_Avtovladelec")),
      SPDel_Cvet(procNamed("SPDel_Cvet")),
      SPDel_Marka(procNamed("SPDel_Marka")),
      SPDel_Model(procNamed("SPDel_Model")),
      SPDel_StrahovayaK(procNamed("SPDel_StrahovayaK")),
      SPDel_Strahovka(procNamed("SPDel_Strahovka")),
      SPDel_StrahovoyS(procNamed("SPDel_StrahovoyS")),
      SPDel_TipK(procNamed("SPDel_TipK")),
      SPDel_TipSS(procNamed("SPDel_TipSS")),
      SPInsEdit_Avtomobil(procNamed("SPInsEdit_Avtomobil")),
      SPInsEdit_Avtovladelec(procNamed("SPInsEdit_Avtovladelec")),
      SPInsEdit_Cvet(procNamed("SPInsEdit_Cvet")),
      SPInsEdit_Marka(procNamed("SPInsEdit_Marka")),
      SPInsEdit_Model(procNamed("SPInsEdit_Model")),
      SPInsEdit_StrahovayaK(procNamed("SPInsEdit_StrahovayaK")),
      SPInsEdit_TipSS(procNamed("SPInsEdit_TipSS")),
      SPInsEdit_TipK(procNamed("SPInsEdit_TipK")),
      SPInsEdit_Strahovka(procNamed("SPInsEdit_Strahovka")),
      SPInsEdit_StrahovoyS(procNamed("SPInsEdit_StrahovoyS")),
      SP_Otchet1(procNamed("SP_Otchet1")),
      SP_Otchet2(procNamed("SP_Otchet2")),
      VSPStrahS(procNamed("VSPStrahS")),
      DSAvtomobil(sourceNamed("DSAvtomobil")),
      DSAvtovladelec(sourceNamed("DSAvtovladelec")),
      DSCvet(sourceNamed("DSCvet")),
      DSMarka(sourceNamed("DSMarka")),
      DSModel(sourceNamed("DSModel")),
      DSStrahovayaK(sourceNamed("DSStrahovayaK")),
      DSStrahS(sourceNamed("DSStrahS")),
      DSStrahovka(sourceNamed("DSStrahovka")),
      DSTipK(sourceNamed("DSTipK")),
      DSTipSS(sourceNamed("DSTipSS"))
{
    setObjectName(QStringLiteral("DataModule2"));
    // Kept because followChanges hands the same settings to LiveRefresh later.
    connected = settings;
    // Set before open(), so the hook is already in place during the first connection.
    ADOAvto.setWaitHook(std::move(wait));
    // A new embedded database also gets the reference lists a clerk starts with.
    try {
        // The starter lists are asked for just when the backend is "sqlite"; another backend gets
        // the contract without them.
        ADOAvto.open(
            settings, contractVersion,
            [](const QString& backend) { return contractScripts(backend, backend == QLatin1String("sqlite")); },
            upgradeScripts);
        // Needs the open connection and the finished procs, from which it takes the names to
        // check.
        readRights();
        place = db::RegistryPlace::read(ADOAvto);
    } catch (db::DbError& e) {
        // Covers the three steps above, so a failure to read the rights is also reported as a
        // failure to connect. The bare throw passes on the same exception object with its added
        // details.
        e.setOperation(db::Operation::Connecting, settings.describe());
        throw;
    }
}

// Ending it explicitly keeps the order right wherever the class declares the member.
TDataModule2::~TDataModule2()
{
    // Its reads end before the datasets they would fill go away.
    following.reset();
}

// Makes the refresher at the first call and returns the same one later; the module keeps
// ownership.
LiveRefresh* TDataModule2::followChanges()
{
    if (!following) {
        std::vector<db::Dataset*> datasets;
        for (db::TableDataset* d : tableDatasets())
            datasets.push_back(d);
        // The cases come from a procedure, so tableDatasets() does not include them.
        datasets.push_back(&VSPStrahS);
        following = std::make_unique<LiveRefresh>(ADOAvto, connected, std::move(datasets));
        connect(following.get(), &LiveRefresh::locksLost, this, &TDataModule2::registryLocksLost);
        // The connection keeps this hook and may outlive the refresher. reset() clears the pointer
        // before deleting, so the test also holds while the destructor ends it.
        ADOAvto.setBeforeReopen([this] {
            if (following)
                following->letGoOfReader();
        });
    }
    return following.get();
}

namespace {
// A missing script throws rather than giving an empty one, so an incomplete set of steps is not
// handed on.
QByteArray loadScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::DbError(QStringLiteral("Нет сценария базы данных %1").arg(path));
    return f.readAll();
}
} // namespace

// The base script stands for version 1 and the later steps follow it. With contractVersion 3 and
// starter lists, sqlite gives sqlite.sql, sqlite-2.sql, sqlite-3.sql and seed.sql; the seed comes
// last because it fills the finished tables.
std::vector<QByteArray> TDataModule2::contractScripts(const QString& backend, bool withStarterLists)
{
    std::vector<QByteArray> scripts{loadScript(QStringLiteral(":/contract/%1.sql").arg(backend))};
    for (QByteArray& step : upgradeScripts(backend, 1))
        scripts.push_back(std::move(step));
    if (withStarterLists)
        scripts.push_back(loadScript(QStringLiteral(":/contract/seed.sql")));
    return scripts;
}

// Step n turns version n - 1 into n: "<backend>-<n>.sql".
std::vector<QByteArray> TDataModule2::upgradeScripts(const QString& backend, int fromVersion)
{
    std::vector<QByteArray> steps;
    // From version 2 to a contractVersion of 4 this loads steps 3 and 4. A database already at
    // contractVersion gets an empty list.
    for (int v = fromVersion + 1; v <= contractVersion; ++v)
        steps.push_back(loadScript(QStringLiteral(":/contract/%1-%2.sql").arg(backend).arg(v)));
    return steps;
}

// Picks the writing procedures by the prefixes that schema gives their object names, so a change
// there must be repeated here or the list comes out empty. The reports and the case reader do not
// match. The rights are asked for by baseName(), not by object name.
void TDataModule2::readRights()
{
    std::vector<QString> writes;
    for (const db::StoredProc* p : storedProcs())
        if (p->objectName().startsWith(QLatin1String("SPInsEdit_")) || p->objectName().startsWith(QLatin1String("SPDel_")))
            writes.push_back(QString::fromLatin1(p->baseName()));
    rights = db::Rights::read(ADOAvto, writes);
}

namespace {
// The pointers do not own anything and are valid as long as the module lives. The order is that of
// the declarations.
template <typename Component>
std::vector<Component*> pointers(const std::vector<std::unique_ptr<Component>>& list)
{
    std::vector<Component*> out;
    for (const auto& c : list)
        out.push_back(c.get());
    return out;
}
} // namespace

std::vector<db::TableDataset*> TDataModule2::tableDatasets() { return pointers(lists); }

std::vector<db::StoredProc*> TDataModule2::storedProcs() { return pointers(procs); }

// Falls back to the procedures, since a StoredProc is a dataset as well. An unknown name gives
// null, where listNamed and procNamed throw.
db::Dataset* TDataModule2::dataset(const QString& name)
{
    for (db::TableDataset* d : tableDatasets())
        if (d->objectName() == name)
            return d;
    return storedProc(name);
}

db::StoredProc* TDataModule2::storedProc(const QString& name)
{
    for (db::StoredProc* p : storedProcs())
        if (p->objectName() == name)
            return p;
    return nullptr;
}

std::vector<db::DataSource*> TDataModule2::dataSources() { return pointers(sources); }

// Null for an unknown name, unlike sourceNamed, so callers have to test the result.
db::DataSource* TDataModule2::dataSource(const QString& name)
{
    for (db::DataSource* s : dataSources())
        if (s->objectName() == name)
            return s;
    return nullptr;
}

// Recognises the table by its first field, which works because the lists and the case reader begin
// with the table's key and no two tables share a key name. ID_SS from VSPStrahS gives StrahovoyS;
// the reports begin with FIO, which is no key, and give null.
const schema::TableDef* tableOf(const db::Dataset& rows)
{
    if (rows.fields().empty())
        return nullptr;
    const QString first = rows.fields().front()->fieldName();
    for (const schema::TableDef& t : schema::tables)
        if (first == QLatin1String(schema::key(t).name))
            return &t;
    return nullptr;
}
