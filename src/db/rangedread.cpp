// A large view read in ranges of its sort key, one reader connection per
// range, all in one committed state of the database: where the backend shares
// a snapshot (PostgreSQL) the first connection exports its own and the others
// take it; elsewhere (SQLite) each range reads the revision counter in its own
// transaction, and ranges that saw another revision are read again.
#include "driver.h"

#include "dberror.h"
#include "sqltext.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <thread>

namespace db {

RangedReads& rangedReads()
{
    static RangedReads settings;
    return settings;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int rangeReadersFor(int views, int coresPerRange)
{
    if (rangedReads().readers > 0)
        return rangedReads().readers;
    const int each = usableCores() / std::max(1, views) / std::max(1, coresPerRange);
    return each < 2 ? 1 : std::min(each, 8);
}

int Driver::rangeReaders() const
{
    return rangeReaderCount > 0 ? rangeReaderCount : rangeReadersFor(1, coresPerRange());
}

QByteArray Driver::orderedBy(const ColumnSpec& column) const
{
    return quoted(column.name);
}

namespace {

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Sort key values sampled for each range, from which its bounds are chosen.
constexpr int samplesPerRange = 256;
// Rounds of reading again the ranges that saw another revision, before the
// whole view is read on one connection instead.
constexpr int roundsAtMost = 3;

// One range's rows: from split `from` on (none: from the first row), up to
// split `to` (none: to the last); or those whose sort column is null.
struct Piece {
    int from = -1;
    int to = -1;
    bool nulls = false;
};

// What the first reader tells the others: when they may begin, and in which
// snapshot; and what they tell it: that they took it.
class Rendezvous {
public:
    void publish(QByteArray snapshotId)
    {
        {
            std::lock_guard lock(mutex);
            opened = true;
            id = std::move(snapshotId);
        }
        changed.notify_all();
    }
    void abandon()
    {
        {
            std::lock_guard lock(mutex);
            opened = abandoned = true;
        }
        changed.notify_all();
    }
    // The snapshot's name once published (empty: none shared); none when abandoned.
    std::optional<QByteArray> await()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return opened; });
        return abandoned ? std::nullopt : std::optional<QByteArray>(id);
    }
    void arrived()
    {
        {
            std::lock_guard lock(mutex);
            ++taken;
        }
        changed.notify_all();
    }
    void awaitArrivals(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return taken >= count; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool abandoned = false;
    QByteArray id;
    int taken = 0;
};

// Tells the first reader once, however a reader's thread ends, that it no
// longer needs the exported snapshot kept.
class Arrival {
public:
    explicit Arrival(Rendezvous& r) : rendezvous(r) {}
    ~Arrival() { arrive(); }
    void arrive()
    {
        if (!done)
            rendezvous.arrived();
        done = true;
    }

private:
    Rendezvous& rendezvous;
    bool done = false;
};

bool sameText(const QVariant& value, std::string_view bytes)
{
    return value.toString().toUtf8() == QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// The view's order as ranges need it: the table whose index orders it and
// its sort key's columns, the row key last, as the view delivers them.
struct Driver::SortOrder {
    QByteArray table;
    std::vector<ColumnSpec> key;
};

// A reader connection with the ranges it reads and what it saw.
struct Driver::RangeReader {
    Driver* driver = nullptr;
    std::unique_ptr<Driver> own;
    std::vector<Piece> pieces;
    std::vector<Snapshot> rows;
    RevisionSeen seen;
    std::exception_ptr failure;
};

std::optional<Driver::SortOrder> Driver::sortOrderOf(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    static const ColumnSpec deltaColumns[] = {{"keytable", FieldClass::String}, {"sortkey", FieldClass::String}};
    const BoundParam viewName{placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(view)};
    const Snapshot delta = select("SELECT keytable, sortkey FROM avto_delta WHERE \"view\" = " + viewName.name,
                                  std::span<const BoundParam>(&viewName, 1), deltaColumns);
    if (delta.rowCount() != 1 || delta.isNull(0, 0))
        return std::nullopt;
    SortOrder order;
    order.table = QByteArray(delta.text(0, 0).data(), qsizetype(delta.text(0, 0).size()));
    const QByteArray sortKey(delta.text(0, 1).data(), qsizetype(delta.text(0, 1).size()));
    for (const QByteArray& part : sortKey.split(',')) {
        const QByteArray name = part.trimmed();
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const ColumnSpec& c) { return c.name.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == columns.end())
            return std::nullopt;
        order.key.push_back(*it);
    }
    // Nulls are looked for in the sort column alone: the row key has none.
    if (order.key.empty() || order.key.size() > 2)
        return std::nullopt;
    return order;
}

std::int64_t Driver::estimatedViewRows(const QByteArray& view)
{
    static const ColumnSpec tableColumn[] = {{"keytable", FieldClass::String}};
    const BoundParam viewName{placeholder(1, ParamType::String), ParamType::String, QString::fromLatin1(view)};
    const Snapshot delta = select("SELECT keytable FROM avto_delta WHERE \"view\" = " + viewName.name,
                                  std::span<const BoundParam>(&viewName, 1), tableColumn);
    if (delta.rowCount() != 1 || delta.isNull(0, 0))
        return -1;
    return estimatedRows(QByteArray(delta.text(0, 0).data(), qsizetype(delta.text(0, 0).size())));
}

RowSet Driver::readOnHere(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    ViewChanges whole = readViewSince(view, columns, -1, -1, {});
    RowSet rows(std::move(whole.rows));
    rows.setRevision(whole.revision);
    rows.setIdentity(std::move(whole.identity));
    rows.setUnseen(std::move(whole.unseen));
    return rows;
}

RowSet Driver::readWholeView(const QByteArray& view, std::span<const ColumnSpec> columns)
{
    int readers = rangeReaders();
    if (readers < 2)
        return readOnHere(view, columns);
    const std::optional<SortOrder> order = sortOrderOf(view, columns);
    if (!order)
        return readOnHere(view, columns);
    const std::int64_t rows = estimatedRows(order->table);
    readers = int(std::min<std::int64_t>(readers, rows / std::max<std::int64_t>(1, rangedReads().threshold)));
    if (readers < 2)
        return readOnHere(view, columns);

    // Bounds at even steps through a sample taken in the view's order. Any
    // bounds part the rows exactly; the sample only evens the ranges out.
    const Snapshot sample = sortKeySample(order->table, order->key, readers * samplesPerRange);
    std::vector<std::vector<QVariant>> splits;
    int last = -1;
    for (int i = 1; i < readers; ++i) {
        const int at = int(std::int64_t(i) * sample.rowCount() / readers);
        if (at <= last || at >= sample.rowCount())
            continue;
        std::vector<QVariant> bound;
        for (int c = 0; c < sample.columnCount(); ++c) {
            if (sample.isNull(at, c)) {
                bound.clear();
                break;
            }
            if (sample.kind(c) == CellKind::Integer) {
                bound.emplace_back(qint64(sample.integer(at, c)));
            } else {
                bound.emplace_back(sample.string(at, c));
                // A bound goes to the database as UTF-8: one whose bytes
                // would not come back the same could fall out of order.
                if (!sameText(bound.back(), sample.text(at, c))) {
                    bound.clear();
                    break;
                }
            }
        }
        if (bound.empty())
            continue;
        splits.push_back(std::move(bound));
        last = at;
    }
    if (splits.empty())
        return readOnHere(view, columns);
    return readRangesOf(view, columns, *order, splits);
}

RowSet Driver::readRanges(const QByteArray& view, std::span<const ColumnSpec> columns,
                          const std::vector<std::vector<QVariant>>& splits)
{
    const std::optional<SortOrder> order = sortOrderOf(view, columns);
    if (!order || splits.empty())
        return readOnHere(view, columns);
    return readRangesOf(view, columns, *order, splits);
}

RowSet Driver::readRangesOf(const QByteArray& view, std::span<const ColumnSpec> columns, const SortOrder& order,
                            const std::vector<std::vector<QVariant>>& splits)
{
    // The statement of one range: the sort key compared as a row, so that
    // the index seeks to its first row; the row key in it makes every bound
    // fall between two rows, however the sort column repeats.
    QByteArray items;
    for (const ColumnSpec& c : order.key)
        items += (items.isEmpty() ? "" : ", ") + orderedBy(c);
    const QByteArray head = "SELECT " + columnList(columns) + " FROM " + quoted(view) + " WHERE ";
    const auto statement = [&](const Piece& piece, std::vector<BoundParam>& params) {
        QByteArray where;
        if (piece.nulls) {
            where = quoted(order.key.front().name) + " IS NULL";
        } else {
            for (const auto& [split, op] : {std::pair{piece.from, ">="}, std::pair{piece.to, "<"}}) {
                if (split < 0)
                    continue;
                QByteArray values;
                for (std::size_t c = 0; c < order.key.size(); ++c) {
                    const QVariant& v = splits[std::size_t(split)][c];
                    const ParamType type = v.typeId() == QMetaType::LongLong ? ParamType::Integer : ParamType::String;
                    params.push_back({untypedPlaceholder(int(params.size()) + 1), type, v});
                    values += (c ? ", " : "") + params.back().name;
                }
                where += (where.isEmpty() ? "" : " AND ") + ("(" + items + ") " + op + " (" + values + ")");
            }
        }
        return head + where + " ORDER BY " + items;
    };

    // One range per reader; the rows with a null sort column go with the
    // range at the end where the view puts them.
    const int count = int(splits.size()) + 1;
    std::vector<RangeReader> readers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        RangeReader& r = readers[std::size_t(i)];
        const bool nullsHere = order.key.size() > 1 && (nullsFirst() ? i == 0 : i == count - 1);
        if (nullsHere && nullsFirst())
            r.pieces.push_back({-1, -1, true});
        r.pieces.push_back({i - 1, i < count - 1 ? i : -1, false});
        if (nullsHere && !nullsFirst())
            r.pieces.push_back({-1, -1, true});
    }
    readers.front().driver = this;

    const auto readPieces = [&](RangeReader& r) {
        r.rows.clear();
        for (const Piece& piece : r.pieces) {
            std::vector<BoundParam> params;
            const QByteArray sql = statement(piece, params);
            r.rows.push_back(r.driver->select(sql, params, columns));
        }
    };
    // Reads a reader's pieces in the snapshot it has begun or taken, and ends
    // that snapshot: given up when a read failed, the read's error kept.
    const auto readInSnapshot = [&](RangeReader& r, bool ownRevision) {
        try {
            r.seen = ownRevision ? r.driver->readRevision() : RevisionSeen();
            readPieces(r);
        } catch (...) {
            try {
                r.driver->endSnapshot(false);
            } catch (const DbError&) {
            }
            throw;
        }
        r.driver->endSnapshot(true);
    };
    // A reader of its own snapshot: the revision counter first, in it.
    const auto readAlone = [&](RangeReader& r) {
        if (!r.driver->beginSnapshot())
            throw DbError(QStringLiteral("Не удалось начать чтение"));
        readInSnapshot(r, true);
    };

    const ReaderFactory factory = reader();
    std::atomic<std::int64_t>* const counter = rowCounter();
    const std::function<void()> between = rangedReads().betweenRanges;
    const std::function<void()> beforeTaking = rangedReads().beforeTakingSnapshot;
    // This connection's hook may belong to a window: only this thread calls
    // it, while it waits for the others, and they give up on their servers
    // once it asks to cancel or this connection's own range fails.
    const WaitHook ownHook = waitHook();
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    WaitHook readerHook;
    readerHook.poll = [stop](std::int64_t) { return !stop->load(); };
    Rendezvous rendezvous;
    std::vector<std::thread> threads;
    std::mutex runningMutex;
    std::condition_variable ended;
    int running = 0;
    const auto launch = [&](std::function<void()> work) {
        {
            std::lock_guard lock(runningMutex);
            ++running;
        }
        threads.emplace_back([&, work = std::move(work)] {
            work();
            {
                std::lock_guard lock(runningMutex);
                --running;
            }
            ended.notify_all();
        });
    };
    const auto joinAll = [&] {
        bool polled = false;
        {
            std::unique_lock lock(runningMutex);
            while (!ended.wait_for(lock, std::chrono::milliseconds(30), [&] { return running == 0; })) {
                if (!ownHook || stop->load())
                    continue;
                lock.unlock();
                polled = true;
                if (!ownHook.poll(counter ? counter->load(std::memory_order_relaxed) : 0))
                    stop->store(true);
                lock.lock();
            }
        }
        for (std::thread& t : threads)
            t.join();
        threads.clear();
        if (polled && ownHook.finished)
            ownHook.finished();
    };
    // On the way out, however it is left, no reader is left running.
    struct Joined {
        const std::function<void()> join;
        ~Joined() { join(); }
    } joined{[&] {
        stop->store(true);
        rendezvous.abandon();
        joinAll();
    }};

    for (std::size_t i = 1; i < readers.size(); ++i)
        launch([&, &r = readers[i]] {
            Arrival arrival(rendezvous);
            try {
                // Connecting goes on while the first reader takes its snapshot.
                r.own = factory(readerHook);
                r.own->countRowsIn(counter);
                r.driver = r.own.get();
                const std::optional<QByteArray> id = rendezvous.await();
                if (!id)
                    return;
                if (id->isEmpty()) {
                    arrival.arrive();
                    readAlone(r);
                    return;
                }
                if (beforeTaking)
                    beforeTaking();
                r.driver->importSnapshot(*id);
                arrival.arrive();
                readInSnapshot(r, false);
            } catch (...) {
                r.failure = std::current_exception();
            }
        });

    RangeReader& first = readers.front();
    bool shared = false;
    bool alone = false;
    try {
        if (!beginSnapshot()) {
            // Inside the caller's transaction: no snapshot of its own to share.
            alone = true;
        } else {
            try {
                const QByteArray id = exportSnapshot();
                shared = !id.isEmpty();
                first.seen = readRevision();
                if (!between)
                    rendezvous.publish(id);
                readPieces(first);
                if (between) {
                    between();
                    rendezvous.publish(id);
                }
                // The exported snapshot lives as long as its transaction.
                if (shared)
                    rendezvous.awaitArrivals(count - 1);
            } catch (...) {
                rendezvous.abandon();
                if (shared)
                    rendezvous.awaitArrivals(count - 1);
                try {
                    endSnapshot(false);
                } catch (const DbError&) {
                }
                throw;
            }
            endSnapshot(true);
        }
    } catch (...) {
        stop->store(true);
        throw;
    }
    if (alone) {
        stop->store(true);
        rendezvous.abandon();
        joinAll();
        return readOnHere(view, columns);
    }
    joinAll();
    for (const RangeReader& r : readers)
        if (r.failure)
            std::rethrow_exception(r.failure);

    // Without a shared snapshot every range must have seen the revision of
    // the newest; those that saw an older one are read again.
    for (int round = 1; !shared; ++round) {
        RevisionSeen newest = first.seen;
        for (const RangeReader& r : readers)
            if (r.seen.revision > newest.revision)
                newest = r.seen;
        std::vector<RangeReader*> stale;
        for (RangeReader& r : readers)
            if (!(r.seen == newest))
                stale.push_back(&r);
        if (stale.empty() && newest.revision >= 0)
            break;
        if (round >= roundsAtMost || newest.revision < 0)
            return readOnHere(view, columns);
        for (RangeReader* r : stale)
            if (r != &first)
                launch([&readAlone, r] {
                    try {
                        readAlone(*r);
                    } catch (...) {
                        r->failure = std::current_exception();
                    }
                });
        if (stale.front() == &first) {
            try {
                readAlone(first);
            } catch (...) {
                stop->store(true);
                throw;
            }
        }
        joinAll();
        for (const RangeReader* r : stale)
            if (r->failure)
                std::rethrow_exception(r->failure);
    }

    std::vector<Snapshot> parts;
    for (RangeReader& r : readers)
        for (Snapshot& s : r.rows)
            parts.push_back(std::move(s));
    Snapshot::shareTexts(parts);
    RowSet rows(std::move(parts));
    // The readers' page caches and the parts' lists before they were shared
    // were taken from the heaps of their threads.
    returnFreedMemory();
    rows.setRevision(first.seen.revision);
    rows.setIdentity(first.seen.identity);
    rows.setUnseen(first.seen.unseen);
    return rows;
}

} // namespace db
