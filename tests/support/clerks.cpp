/*
 * Puts concurrent edits on one registry and counts the saves that went through and those that
 * failed. mixedEdits loads the records first, deals them out to desks in turn, then starts one
 * thread per desk; work picks random cars and owners from that desk and passes them to save until
 * the stop flag is set. The threads share the tally, the owner keys, two latches and the stop
 * flag, while a desk belongs to one thread. addRecords is separate: it adds rows through the
 * procedures, one transaction per batch.
 */
#include "clerks.h"

#include "dataset.h"
#include "dateformat.h"
#include "dberror.h"
#include "loadedrecord.h"
#include "tdatamodule2.h"

#include <QMutex>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

namespace clerks {

namespace {

constexpr int carsPerClerk = 20;
// Limits the distinct failure texts kept; failures past the limit still count.
constexpr int fewTexts = 5;

using Args = QList<QPair<QString, QVariant>>;

// The columns the editor loads for a car and for an owner.
const std::vector<QByteArray> carColumns = {"God", "DataAM", "Gosnomer", "ID_M", "ID_C", "ID_AV"};
const std::vector<QByteArray> ownerColumns = {"FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"};

// A record as the editor holds it: what it loaded, and its inputs.
struct Copy {
    std::unique_ptr<db::LoadedRecord> record;
    Args inputs;   // every parameter of the procedure, the key first
};

// The procedures get dates as text, without the time of day.
QString date(db::Field& f)
{
    return db::dateToStr(f.asDateTime().date());
}

// Copies the row the dataset stands on, so setRecNo comes first. @FK_AV must stay last: work gives
// the car another owner by replacing inputs.back().
Copy carCopy(db::Dataset& cars)
{
    auto field = [&cars](const char* name) -> db::Field& { return cars.fieldByName(QString::fromLatin1(name)); };
    return {std::make_unique<db::LoadedRecord>(cars, "Avtomobil", "ID_AM", carColumns),
            {{"@ID_AM", field("ID_AM").asString()},
             {"@God", field("God").asString()},
             {"@DataAM", date(field("DataAM"))},
             {"@Gosnomer", field("Gosnomer").asString()},
             {"@FK_M", field("ID_M").asInteger()},
             {"@FK_C", field("ID_C").asInteger()},
             {"@FK_AV", field("ID_AV").asString()}}};
}

// Copies the current row, as carCopy does. @Telefon must stay at index 3, after @ID_AV, @FIO and
// @Adres: work overwrites inputs[3].
Copy ownerCopy(db::Dataset& owners)
{
    auto field = [&owners](const char* name) -> db::Field& { return owners.fieldByName(QString::fromLatin1(name)); };
    return {std::make_unique<db::LoadedRecord>(owners, "Avtovladelec", "ID_AV", ownerColumns),
            {{"@ID_AV", field("ID_AV").asString()},
             {"@FIO", field("FIO").asString()},
             {"@Adres", field("Adres").asString()},
             {"@Telefon", field("Telefon").asString()},
             {"@DataR", date(field("DataR"))},
             {"@DataVU", date(field("DataVU"))},
             {"@KatVU", field("KatVU").asString()}}};
}

// What one clerk may change; the records are his alone.
struct Desk {
    std::vector<Copy> cars;
    std::vector<Copy> owners;
};

// Shared by all the clerks' threads: the counters are atomic, the list of texts is guarded by the
// mutex.
class Tally {
public:
    void saved() { ++saves; }
    void failed(const QString& text)
    {
        ++failures;
        QMutexLocker lock(&mutex);
        if (texts.size() < fewTexts && !texts.contains(text))
            texts << text;
    }
    Outcome outcome(double seconds)
    {
        QMutexLocker lock(&mutex);
        return {saves, failures, seconds, texts};
    }

private:
    std::atomic<int> saves{0}, failures{0};
    QMutex mutex;
    QStringList texts;
};

// One save as the editor makes it; a failure is rolled back and counted.
void save(TDataModule2& m, db::StoredProc& proc, Copy& copy, const Args& inputs, Tally& tally)
{
    try {
        // Begun inside the try, so a transaction that cannot begin is counted as a failure too.
        m.ADOAvto.beginTrans();
        for (const auto& in : inputs)
            proc.paramByName(in.first).setValue(in.second);
        db::execAndCommit(m.ADOAvto, proc, copy.record.get());
        // Only after the commit: the next save of this copy starts from the values last stored,
        // and a failed save leaves them as they were.
        copy.inputs = inputs;
        tally.saved();
    } catch (const std::exception& e) {
        // The rollback can fail as well, for instance on a lost connection. That error is dropped,
        // so that the first one is tallied and the clerk carries on.
        try {
            m.ADOAvto.rollbackTrans();
        } catch (const std::exception&) {
        }
        // The first line says what it was; the server's details follow.
        tally.failed(QString::fromLocal8Bit(e.what()).section(QLatin1Char('\n'), 0, 0));
    }
}

// The body of one clerk's thread. A failure to connect is handed back through `failure`, because
// an exception leaving a thread's function would end the whole program.
void work(const db::ConnectionSettings& settings, Desk& desk, const std::vector<QString>& ownerKeys, int seed,
          std::latch& ready, std::latch& go, const std::atomic<bool>& stop, Tally& tally,
          std::exception_ptr& failure)
{
    std::unique_ptr<TDataModule2> m;
    try {
        m = std::make_unique<TDataModule2>(settings);
    } catch (...) {
        failure = std::current_exception();
    }
    // Counted down even when connecting failed; otherwise mixedEdits would wait on `ready` for
    // ever.
    ready.count_down();
    go.wait();
    if (!m)
        return;
    // A fixed seed per clerk, so his sequence of picks does not depend on the other threads.
    std::mt19937 random(static_cast<unsigned>(seed));
    // An index from 0 to n - 1, so 0 to 19 for twenty cars. n must not be 0, as n - 1 would wrap
    // round.
    auto any = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    int phone = 0;
    // Looked at between saves: one already under way is finished, not cut off.
    while (!stop) {
        // About half the saves go to cars. With more clerks than owners some desks have no owner,
        // and those clerks edit cars only.
        if (desk.owners.empty() || random() % 2 == 0) {
            Copy& car = desk.cars[any(desk.cars.size())];
            Args inputs = car.inputs;
            // Drawn from the owners of all the desks, so a car can be pointed at an owner whom
            // another clerk is changing at that moment.
            inputs.back().second = ownerKeys[any(ownerKeys.size())];
            save(*m, m->SPInsEdit_Avtomobil, car, inputs, tally);
        } else {
            Copy& owner = desk.owners[any(desk.owners.size())];
            Args inputs = owner.inputs;
            // The counter makes each number new, so an owner's save changes the row: the clerk
            // with seed 3 writes "+7 3 1", then "+7 3 2".
            inputs[3].second = QStringLiteral("+7 %1 %2").arg(seed).arg(++phone);
            save(*m, m->SPInsEdit_Avtovladelec, owner, inputs, tally);
        }
    }
    // The server counts its deadlocks per connection and publishes them
    // now and then; these are published before the connection closes.
    if (m->ADOAvto.driver().contractName() == QLatin1String("postgresql")) {
        const QByteArray flush = "SELECT pg_stat_force_next_flush()";
        m->ADOAvto.driver().select(flush, {}, {});
    }
}

} // namespace

// `clerks` must be at least 1, since the dealing below divides by it.
Outcome mixedEdits(const db::ConnectionSettings& settings, int clerks, double seconds, int owners)
{
    // The records are loaded here, as each clerk's editor would load them.
    std::vector<Desk> desks(static_cast<std::size_t>(clerks));
    std::vector<QString> ownerKeys;
    {
        // Lives in this block only, so the loading module is gone before the clerks connect.
        TDataModule2 m(settings);
        m.ADOAvtovladelec.open();
        m.ADOAvtomobil.open();
        const int carCount = m.ADOAvtomobil.recordCount();
        // Also guarantees that `step` below is at least 1, so that no car is dealt twice.
        if (m.ADOAvtovladelec.recordCount() < owners || carCount < clerks * carsPerClerk)
            throw std::runtime_error("the registry holds too few owners or cars for the clerks");
        for (int i = 0; i < owners; ++i) {
            m.ADOAvtovladelec.setRecNo(i);
            // Dealt in turn, so no owner lies on two desks: with 8 clerks, desk 0 gets rows 0, 8,
            // 16 and so on.
            desks[std::size_t(i % clerks)].owners.push_back(ownerCopy(m.ADOAvtovladelec));
            ownerKeys.push_back(m.ADOAvtovladelec.fieldByName(QStringLiteral("ID_AV")).asString());
        }
        // Cars from all over the list.
        const int step = carCount / (clerks * carsPerClerk);
        for (int i = 0; i < clerks * carsPerClerk; ++i) {
            m.ADOAvtomobil.setRecNo(i * step);
            desks[std::size_t(i % clerks)].cars.push_back(carCopy(m.ADOAvtomobil));
        }
    }

    Tally tally;
    std::latch ready(clerks);
    std::latch go(1);
    std::atomic<bool> stop{false};
    // One slot per clerk, sized before the threads start: each thread writes its own slot, and the
    // slots are read after the joins, so no lock is needed.
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(clerks));
    std::vector<std::thread> threads;
    for (int c = 0; c < clerks; ++c)
        threads.emplace_back(work, std::cref(settings), std::ref(desks[std::size_t(c)]), std::cref(ownerKeys), c + 1,
                             std::ref(ready), std::ref(go), std::cref(stop), std::ref(tally),
                             std::ref(failures[std::size_t(c)]));
    // Timed from when every clerk has connected.
    ready.wait();
    const auto start = std::chrono::steady_clock::now();
    go.count_down();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Taken after the joins, so the time covers the saves that were still running when `stop` was
    // set, and these are in the tally too.
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Rethrown only once all threads are joined, because destroying a running std::thread ends the
    // program. If several clerks failed to connect, the first one's error is thrown.
    for (const std::exception_ptr& f : failures)
        if (f)
            std::rethrow_exception(f);
    return tally.outcome(spent);
}

// Works from the referenced rows to the referring ones: body type, model, make and colour, owners,
// cars. Each batch is committed before its keys are read back.
void addRecords(const db::ConnectionSettings& settings, int owners, int cars)
{
    TDataModule2 m(settings);
    using Call = std::pair<db::StoredProc*, Args>;
    // Runs all the calls in one transaction: if one fails, none of the batch stays and the error
    // goes on to the caller.
    auto batch = [&m](const std::vector<Call>& calls) {
        m.ADOAvto.beginTrans();
        try {
            for (const auto& [proc, args] : calls) {
                for (const auto& a : args)
                    proc->paramByName(a.first).setValue(a.second);
                proc->execProc();
            }
            m.ADOAvto.commitTrans();
        } catch (...) {
            m.ADOAvto.rollbackTrans();
            throw;
        }
    };
    // The newest row of a list: the one just added.
    auto newest = [](db::Dataset& d, const char* key) {
        // Opened anew, since a list read earlier would not show the row just added.
        d.close();
        d.open();
        db::Field& f = d.fieldByName(QString::fromLatin1(key));
        // The largest key is taken as the newest; an empty list gives 0.
        qint64 top = 0;
        for (int r = 0; r < d.recordCount(); ++r)
            top = std::max(top, f.integerAt(r));
        return top;
    };
    const QString add = QStringLiteral("");
    batch({{&m.SPInsEdit_TipK, {{"@ID_TK", 0}, {"@NameTK", QStringLiteral("Фургон")}}}});
    const qint64 body = newest(m.ADOTipK, "ID_TK");
    batch({{&m.SPInsEdit_Model,
            {{"@ID_MOD", 0}, {"@NameMod", QStringLiteral("Соболь")}, {"@GodMod", "2010"}, {"@FK_TK", body}}}});
    const qint64 model = newest(m.ADOModel, "ID_MOD");
    batch({{&m.SPInsEdit_Marka, {{"@ID_M", 0}, {"@NameM", QStringLiteral("ГАЗ")}, {"@FK_MOD", model}}},
           {&m.SPInsEdit_Cvet, {{"@ID_C", 0}, {"@NameC", QStringLiteral("Бежевый")}}}});
    const qint64 make = newest(m.ADOMarka, "ID_M");
    const qint64 colour = newest(m.ADOCvet, "ID_C");

    std::vector<Call> calls;
    for (int i = 0; i < owners; ++i)
        calls.push_back({&m.SPInsEdit_Avtovladelec,
                         {{"@ID_AV", add}, {"@FIO", QStringLiteral("Клерков %1").arg(i)}, {"@Adres", QStringLiteral("Тула")},
                          {"@Telefon", QString::number(i)}, {"@DataR", "10.01.2013"}, {"@DataVU", "01.01.2010"},
                          {"@KatVU", "B"}}});
    batch(calls);
    // Reads the keys of the owners just added, along with any that were there before.
    m.ADOAvtovladelec.open();
    db::Field& owner = m.ADOAvtovladelec.fieldByName(QStringLiteral("ID_AV"));
    calls.clear();
    // Cars go round the whole owner list, which must not be empty here: with 3 owners, car 4 goes
    // to row 4 % 3 = 1.
    for (int i = 0; i < cars; ++i)
        calls.push_back({&m.SPInsEdit_Avtomobil,
                         {{"@ID_AM", add}, {"@God", "2012"}, {"@DataAM", "15.05.2013"},
                          {"@Gosnomer", QStringLiteral("К%1ЛР").arg(i)}, {"@FK_M", make}, {"@FK_C", colour},
                          {"@FK_AV", owner.stringAt(i % m.ADOAvtovladelec.recordCount())}}});
    batch(calls);
}

} // namespace clerks
