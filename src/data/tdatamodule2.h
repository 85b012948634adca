#pragma once

#include "connection.h"
#include "datasource.h"
#include "registryplace.h"
#include "rights.h"
#include "storedproc.h"

#include <QObject>
#include "liverefresh.h"
#include <memory>
#include <vector>

// The data module: the one connection, a dataset over the view of every
// table's list, their data sources and every procedure object, made from the
// tables' description, each under the name the forms use. It has no
// behaviour of its own beyond connecting.
class TDataModule2 : public QObject {
    Q_OBJECT
public:
    static constexpr int contractVersion = 6;

    // Connects to the database named by `settings`; throws db::DbError.
    // `wait` is called while connecting and every later command waits on the server.
    explicit TDataModule2(const db::ConnectionSettings& settings, db::WaitHook wait = {}, QObject* parent = nullptr);
    ~TDataModule2() override;

    db::Connection ADOAvto;

private:
    // Every dataset, procedure object and data source, made from the tables'
    // description (moduledefs) in the data module's order; the named members
    // below refer into them.
    std::vector<std::unique_ptr<db::TableDataset>> lists;
    std::vector<std::unique_ptr<db::StoredProc>> procs;
    std::vector<std::unique_ptr<db::DataSource>> sources;

public:
    db::TableDataset &ADOAvtomobil, &ADOAvtovladelec, &ADOCvet, &ADOMarka, &ADOModel, &ADOStrahovayaK,
        &ADOStrahovka, &ADOTipK, &ADOTipSS;

    db::StoredProc &SPDel_Avtomobil, &SPDel_Avtovladelec, &SPDel_Cvet, &SPDel_Marka, &SPDel_Model,
        &SPDel_StrahovayaK, &SPDel_Strahovka, &SPDel_StrahovoyS, &SPDel_TipK, &SPDel_TipSS;
    db::StoredProc &SPInsEdit_Avtomobil, &SPInsEdit_Avtovladelec, &SPInsEdit_Cvet, &SPInsEdit_Marka,
        &SPInsEdit_Model, &SPInsEdit_StrahovayaK, &SPInsEdit_TipSS, &SPInsEdit_TipK,
        &SPInsEdit_Strahovka, &SPInsEdit_StrahovoyS;
    db::StoredProc &SP_Otchet1, &SP_Otchet2, &VSPStrahS;

    db::DataSource &DSAvtomobil, &DSAvtovladelec, &DSCvet, &DSMarka, &DSModel, &DSStrahovayaK, &DSStrahS,
        &DSStrahovka, &DSTipK, &DSTipSS;

    // Which of the write procedures (InsEdit_ adds and changes, Del_ deletes)
    // the login may run, as the server said when the module connected. The
    // windows disable what it may not; the server still decides each call.
    db::Rights rights;
    // Asks the server again, in one round trip; throws db::DbError.
    void readRights();
    // Where the registry is, and the login's role there, as read when the
    // module connected.
    db::RegistryPlace place;

    // Components by name, for code driven by tables of names.
    db::Dataset* dataset(const QString& name);
    db::StoredProc* storedProc(const QString& name);
    db::DataSource* dataSource(const QString& name);
    std::vector<db::TableDataset*> tableDatasets();
    std::vector<db::StoredProc*> storedProcs();
    std::vector<db::DataSource*> dataSources();

    // The contract scripts for a backend, as built into the program: the
    // first version and every upgrade step after it, then the starter lists.
    static std::vector<QByteArray> contractScripts(const QString& backend, bool withStarterLists);
    // The steps that bring a backend's contract from `fromVersion` up to date.
    static std::vector<QByteArray> upgradeScripts(const QString& backend, int fromVersion);

    // From now on the open datasets follow the changes others make to the
    // registry, by themselves; null until then.
    LiveRefresh* followChanges();
    LiveRefresh* liveRefresh() const { return following.get(); }

signals:
    // While changes are followed: the process lost its locks on the
    // registry's file (true; the next save is refused and the connections
    // open again), or the watch works on fresh ones again (false).
    void registryLocksLost(bool lost);

private:
    db::TableDataset& listNamed(const char* name);
    db::StoredProc& procNamed(const char* name);
    db::DataSource& sourceNamed(const char* name);

    db::ConnectionSettings connected;
    std::unique_ptr<LiveRefresh> following;
};

// The one instance, made by the program entry right after the main window.
extern TDataModule2* DataModule2;

namespace schema {
struct TableDef;
}
// The base table whose records a dataset lists: the one whose key is the
// dataset's first field, as every list of the data module begins with the
// key of its rows. Null when there is none.
const schema::TableDef* tableOf(const db::Dataset& rows);
