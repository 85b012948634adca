#include "tdatamodule2.h"

#include "dberror.h"
#include "moduledefs.h"

#include <QFile>

TDataModule2* DataModule2 = nullptr;

using moduledefs::procedure;
using moduledefs::source;
using moduledefs::table;

namespace {
db::Dataset& datasetOf(TDataModule2& m, const char* sourceComponent)
{
    db::Dataset* d = m.dataset(QString::fromLatin1(source(sourceComponent).dataset));
    if (!d)
        throw std::logic_error(sourceComponent);
    return *d;
}
} // namespace

TDataModule2::TDataModule2(const db::ConnectionSettings& settings, db::WaitHook wait, QObject* parent)
    : QObject(parent),
      ADOAvtomobil(ADOAvto, table("ADOAvtomobil")),
      ADOAvtovladelec(ADOAvto, table("ADOAvtovladelec")),
      ADOCvet(ADOAvto, table("ADOCvet")),
      ADOMarka(ADOAvto, table("ADOMarka")),
      ADOModel(ADOAvto, table("ADOModel")),
      ADOStrahovayaK(ADOAvto, table("ADOStrahovayaK")),
      ADOStrahovka(ADOAvto, table("ADOStrahovka")),
      ADOTipK(ADOAvto, table("ADOTipK")),
      ADOTipSS(ADOAvto, table("ADOTipSS")),
      SPDel_Avtomobil(ADOAvto, procedure("SPDel_Avtomobil")),
      SPDel_Avtovladelec(ADOAvto, procedure("SPDel_Avtovladelec")),
      SPDel_Cvet(ADOAvto, procedure("SPDel_Cvet")),
      SPDel_Marka(ADOAvto, procedure("SPDel_Marka")),
      SPDel_Model(ADOAvto, procedure("SPDel_Model")),
      SPDel_StrahovayaK(ADOAvto, procedure("SPDel_StrahovayaK")),
      SPDel_Strahovka(ADOAvto, procedure("SPDel_Strahovka")),
      SPDel_StrahovoyS(ADOAvto, procedure("SPDel_StrahovoyS")),
      SPDel_TipK(ADOAvto, procedure("SPDel_TipK")),
      SPDel_TipSS(ADOAvto, procedure("SPDel_TipSS")),
      SPInsEdit_Avtomobil(ADOAvto, procedure("SPInsEdit_Avtomobil")),
      SPInsEdit_Avtovladelec(ADOAvto, procedure("SPInsEdit_Avtovladelec")),
      SPInsEdit_Cvet(ADOAvto, procedure("SPInsEdit_Cvet")),
      SPInsEdit_Marka(ADOAvto, procedure("SPInsEdit_Marka")),
      SPInsEdit_Model(ADOAvto, procedure("SPInsEdit_Model")),
      SPInsEdit_StrahovayaK(ADOAvto, procedure("SPInsEdit_StrahovayaK")),
      SPInsEdit_TipSS(ADOAvto, procedure("SPInsEdit_TipSS")),
      SPInsEdit_TipK(ADOAvto, procedure("SPInsEdit_TipK")),
      SPInsEdit_Strahovka(ADOAvto, procedure("SPInsEdit_Strahovka")),
      SPInsEdit_StrahovoyS(ADOAvto, procedure("SPInsEdit_StrahovoyS")),
      SP_Otchet1(ADOAvto, procedure("SP_Otchet1")),
      SP_Otchet2(ADOAvto, procedure("SP_Otchet2")),
      VSPStrahS(ADOAvto, procedure("VSPStrahS")),
      DSAvtomobil(QStringLiteral("DSAvtomobil"), datasetOf(*this, "DSAvtomobil")),
      DSAvtovladelec(QStringLiteral("DSAvtovladelec"), datasetOf(*this, "DSAvtovladelec")),
      DSCvet(QStringLiteral("DSCvet"), datasetOf(*this, "DSCvet")),
      DSMarka(QStringLiteral("DSMarka"), datasetOf(*this, "DSMarka")),
      DSModel(QStringLiteral("DSModel"), datasetOf(*this, "DSModel")),
      DSStrahovayaK(QStringLiteral("DSStrahovayaK"), datasetOf(*this, "DSStrahovayaK")),
      DSStrahS(QStringLiteral("DSStrahS"), datasetOf(*this, "DSStrahS")),
      DSStrahovka(QStringLiteral("DSStrahovka"), datasetOf(*this, "DSStrahovka")),
      DSTipK(QStringLiteral("DSTipK"), datasetOf(*this, "DSTipK")),
      DSTipSS(QStringLiteral("DSTipSS"), datasetOf(*this, "DSTipSS"))
{
    setObjectName(QStringLiteral("DataModule2"));
    connected = settings;
    ADOAvto.setWaitHook(std::move(wait));
    // A new embedded database also gets the reference lists a clerk starts with.
    try {
        ADOAvto.open(
            settings, contractVersion,
            [](const QString& backend) { return contractScripts(backend, backend == QLatin1String("sqlite")); },
            upgradeScripts);
        readRights();
    } catch (db::DbError& e) {
        e.setOperation(db::Operation::Connecting, settings.describe());
        throw;
    }
}

TDataModule2::~TDataModule2()
{
    // Its reads end before the datasets they would fill go away.
    following.reset();
}

LiveRefresh* TDataModule2::followChanges()
{
    if (!following) {
        std::vector<db::Dataset*> datasets;
        for (db::TableDataset* d : tableDatasets())
            datasets.push_back(d);
        datasets.push_back(&VSPStrahS);
        following = std::make_unique<LiveRefresh>(ADOAvto, connected, std::move(datasets));
        connect(following.get(), &LiveRefresh::locksLost, this, &TDataModule2::registryLocksLost);
    }
    return following.get();
}

namespace {
QByteArray loadScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::DbError(QStringLiteral("Нет сценария базы данных %1").arg(path));
    return f.readAll();
}
} // namespace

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
    for (int v = fromVersion + 1; v <= contractVersion; ++v)
        steps.push_back(loadScript(QStringLiteral(":/contract/%1-%2.sql").arg(backend).arg(v)));
    return steps;
}

void TDataModule2::readRights()
{
    std::vector<QString> writes;
    for (const db::StoredProc* p : storedProcs())
        if (p->objectName().startsWith(QLatin1String("SPInsEdit_")) || p->objectName().startsWith(QLatin1String("SPDel_")))
            writes.push_back(QString::fromLatin1(p->baseName()));
    rights = db::Rights::read(ADOAvto, writes);
}

std::vector<db::TableDataset*> TDataModule2::tableDatasets()
{
    return {&ADOAvtomobil, &ADOAvtovladelec, &ADOCvet, &ADOMarka, &ADOModel,
            &ADOStrahovayaK, &ADOStrahovka, &ADOTipK, &ADOTipSS};
}

std::vector<db::StoredProc*> TDataModule2::storedProcs()
{
    return {&SPDel_Avtomobil, &SPDel_Avtovladelec, &SPDel_Cvet, &SPDel_Marka, &SPDel_Model,
            &SPDel_StrahovayaK, &SPDel_Strahovka, &SPDel_StrahovoyS, &SPDel_TipK, &SPDel_TipSS,
            &SPInsEdit_Avtomobil, &SPInsEdit_Avtovladelec, &SPInsEdit_Cvet, &SPInsEdit_Marka,
            &SPInsEdit_Model, &SPInsEdit_StrahovayaK, &SPInsEdit_TipSS, &SPInsEdit_TipK,
            &SPInsEdit_Strahovka, &SPInsEdit_StrahovoyS, &SP_Otchet1, &SP_Otchet2, &VSPStrahS};
}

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

std::vector<db::DataSource*> TDataModule2::dataSources()
{
    return {&DSAvtomobil, &DSAvtovladelec, &DSCvet, &DSMarka, &DSModel,
            &DSStrahovayaK, &DSStrahS, &DSStrahovka, &DSTipK, &DSTipSS};
}

db::DataSource* TDataModule2::dataSource(const QString& name)
{
    for (db::DataSource* s : dataSources())
        if (s->objectName() == name)
            return s;
    return nullptr;
}
