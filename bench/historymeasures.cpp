#include "historymeasures.h"

#include "dataset.h"
#include "loadedrecord.h"
#include "sqlitefileuse.h"
#include "storedproc.h"
#include "tdatamodule2.h"

#include <QDateTime>
#include <memory>
#include <stdexcept>

namespace bench {

namespace {

// Each save is short and its time noisy: so many of them in each round,
// the rounds taking turns with and without the history.
constexpr int savesPerRound = 10;
constexpr int leastRounds = 7;
constexpr int warmingSaves = 3;

// The history's triggers of every table: dropped and made again from their
// own definitions, for the saves without them.
class HistoryTriggers {
public:
    explicit HistoryTriggers(db::Driver& d) : driver(d)
    {
        static const db::ColumnSpec columns[] = {{"name", db::FieldClass::String}, {"body", db::FieldClass::String}};
        const bool server = driver.contractName() == QLatin1String("postgresql");
        const db::Snapshot found = driver.select(
            server ? "SELECT quote_ident(t.tgname) || ' ON ' || t.tgrelid::regclass::text AS name, "
                     "pg_get_triggerdef(t.oid) AS body FROM pg_trigger t "
                     "WHERE t.tgname LIKE '%\\_history' AND NOT t.tgisinternal"
                   : "SELECT '\"' || name || '\"' AS name, sql AS body FROM sqlite_master "
                     "WHERE type = 'trigger' AND name LIKE '%\\_history\\_%' ESCAPE '\\'",
            {}, columns);
        for (int row = 0; row < found.rowCount(); ++row)
            triggers.push_back({QByteArray(found.text(row, 0).data(), qsizetype(found.text(row, 0).size())),
                                QByteArray(found.text(row, 1).data(), qsizetype(found.text(row, 1).size()))});
        if (triggers.empty())
            throw std::runtime_error("the registry keeps no history");
    }
    void set(bool on)
    {
        if (on == present)
            return;
        present = on;
        driver.begin();
        for (const auto& [name, body] : triggers)
            driver.runScript(on ? body : "DROP TRIGGER " + name);
        driver.commit();
    }

private:
    db::Driver& driver;
    std::vector<std::pair<QByteArray, QByteArray>> triggers;
    bool present = true;
};

} // namespace

void measureHistory(Registry& r, int runs, std::vector<Row>& table)
{
    TDataModule2 m(r.settings());
    db::Driver& driver = m.ADOAvto.driver();
    HistoryTriggers history(driver);
    db::TableDataset& owners = m.ADOAvtovladelec;
    owners.open();
    if (owners.recordCount() < savesPerRound)
        throw std::runtime_error("too few owners for the saves");

    // The owners saved, spread over the list, each as the editor loaded it.
    std::vector<std::unique_ptr<db::LoadedRecord>> loaded;
    for (int i = 0; i < savesPerRound; ++i) {
        owners.setRecNo(owners.recordCount() * i / savesPerRound);
        loaded.push_back(std::make_unique<db::LoadedRecord>(
            owners, "Avtovladelec", "ID_AV",
            std::vector<QByteArray>{"ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"}));
    }
    std::vector<std::vector<QVariant>> values;
    for (int i = 0; i < savesPerRound; ++i) {
        owners.setRecNo(owners.recordCount() * i / savesPerRound);
        values.push_back({owners.fieldByName("ID_AV").asString(), owners.fieldByName("FIO").asString(),
                          owners.fieldByName("Adres").asString(), owners.fieldByName("Telefon").asString(),
                          owners.fieldByName("DataR").asDateTime(), owners.fieldByName("DataVU").asDateTime(),
                          owners.fieldByName("KatVU").asString()});
    }
    static const char* const parameters[] = {"@ID_AV", "@FIO", "@Adres", "@Telefon", "@DataR", "@DataVU", "@KatVU"};

    // On the server the history's saves are a clerk's, on the same
    // connection, the owner's without it.
    const bool server = r.onServer();
    auto becomeClerk = [&](bool clerk) {
        if (server)
            driver.select(clerk ? "SET SESSION AUTHORIZATION avto_clerk" : "RESET SESSION AUTHORIZATION", {}, {});
    };
    int saved = 0;
    auto save = [&](int i) {
        db::StoredProc& p = m.SPInsEdit_Avtovladelec;
        m.ADOAvto.beginTrans();
        values[std::size_t(i)][2] = QStringLiteral("Улица Новая, %1").arg(++saved);
        for (int c = 0; c < 7; ++c)
            p.paramByName(QString::fromLatin1(parameters[c])).setValue(values[std::size_t(i)][std::size_t(c)]);
        db::execAndCommit(m.ADOAvto, p, loaded[std::size_t(i)].get());
    };

    std::vector<double> with, without;
    for (int round = 0; round < std::max(runs, leastRounds); ++round) {
        for (const bool kept : {true, false}) {
            history.set(kept);
            becomeClerk(kept);
            // The triggers made or dropped again leave every plan and
            // statement over the tables to be made anew: not the save's cost.
            for (int i = 0; i < warmingSaves; ++i)
                save(i);
            for (int i = 0; i < savesPerRound; ++i)
                (kept ? with : without).push_back(timed([&] { save(i); }));
            becomeClerk(false);
        }
    }
    history.set(true);
    // In microseconds: a save takes about a millisecond.
    add(table, r, QStringLiteral("one owner's change saved, with the history and a clerk's rights"),
        median(with) * 1e6, median(without) * 1e6, QStringLiteral("the same save by the owner, no history"), 1.2,
        QStringLiteral("µs"));
    if (server)
        return;
    // What each save of the file spends on its journal's check, which it
    // makes before it begins and just before it commits.
    const QString path = r.settings().sqlitePath;
    const std::optional<db::SqliteJournal> journal = db::SqliteJournal::record(path, *db::fileAt(path));
    if (!journal || journal->fileLock.empty())
        throw std::runtime_error("the file's locks do not show in /proc/locks");
    std::vector<double> checks;
    for (int i = 0; i < 200; ++i)
        checks.push_back(timed([&] {
            if (!journal->loss(path).isEmpty() || !journal->loss(path).isEmpty())
                throw std::runtime_error("the journal's check failed");
        }));
    add(table, r, QStringLiteral("the journal's two checks of one save (locks and -wal/-shm)"), median(checks) * 1e6,
        median(with) * 1e6, QStringLiteral("the save"), 0.1, QStringLiteral("µs"));
}

} // namespace bench
