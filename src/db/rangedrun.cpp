#include "rangedrun.h"

#include "dberror.h"
#include "rangecrew.h"
#include "rangedread.h"
#include "viewreader.h"

#include <exception>
#include <functional>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace db {

namespace {

void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Rounds of reading again the ranges that saw another revision, before the
// whole view is read on one connection instead.
constexpr int roundsAtMost = 3;

// One range's connection, its statements, and what it read and saw.
struct Range {
    Driver* driver = nullptr;
    std::unique_ptr<Driver> own;
    const std::vector<RangeStatement>* statements = nullptr;
    std::vector<Snapshot> rows;
    RevisionSeen seen;
    std::exception_ptr failure;
};

void endQuietly(Driver& driver)
{
    // The read's own error is the one to tell.
    try {
        driver.endSnapshot(false);
    } catch (const DbError&) {
    }
}

void readStatements(Range& r, std::span<const ColumnSpec> columns)
{
    r.rows.clear();
    for (const RangeStatement& s : *r.statements)
        r.rows.push_back(r.driver->select(s.sql, s.params, columns));
}

// Reads a range in the snapshot its connection has begun or taken, and ends
// that snapshot: given up when a read failed, the read's error kept.
void readInSnapshot(Range& r, std::span<const ColumnSpec> columns, bool ownRevision)
{
    try {
        r.seen = ownRevision ? ViewReader(*r.driver).readRevision() : RevisionSeen();
        readStatements(r, columns);
    } catch (...) {
        endQuietly(*r.driver);
        throw;
    }
    r.driver->endSnapshot(true);
}

// A range in a snapshot of its own: the revision counter first, in it.
void readAlone(Range& r, std::span<const ColumnSpec> columns)
{
    if (!r.driver->beginSnapshot())
        throw DbError(QStringLiteral("Не удалось начать чтение"));
    readInSnapshot(r, columns, true);
}

class RangedRun {
public:
    RangedRun(Driver& first, const RangePlan& plan, std::span<const ColumnSpec> columns)
        : first(first), columns(columns), factory(first.reader()), counter(first.rowCounter()),
          between(rangedReads().betweenRanges), beforeTaking(rangedReads().beforeTakingSnapshot),
          ranges(plan.ranges.size()), crew(first.waitHook(), counter)
    {
        for (std::size_t i = 0; i < ranges.size(); ++i)
            ranges[i].statements = &plan.ranges[i];
        ranges.front().driver = &first;
    }
    // However it is left, no reader is left running.
    ~RangedRun()
    {
        crew.stop();
        rendezvous.abandon();
        crew.joinAll();
    }

    std::optional<RowSet> run()
    {
        for (std::size_t i = 1; i < ranges.size(); ++i)
            crew.launch([this, i] { readOther(ranges[i]); });
        if (!readFirst())
            return std::nullopt;
        crew.joinAll();
        rethrowFailures(ranges);
        if (!shared && !readAgainUntilAgreed())
            return std::nullopt;
        return collect();
    }

private:
    // On its own thread, a range but the first: connects while the first
    // takes its snapshot, then reads in the one it shares, or alone.
    void readOther(Range& r)
    {
        Arrival arrival(rendezvous);
        try {
            r.own = factory(crew.readerHook());
            r.own->countRowsIn(counter);
            r.driver = r.own.get();
            const std::optional<QByteArray> id = rendezvous.await();
            if (!id)
                return;
            if (id->isEmpty()) {
                arrival.arrive();
                readAlone(r, columns);
                return;
            }
            if (beforeTaking)
                beforeTaking();
            r.driver->importSnapshot(*id);
            arrival.arrive();
            readInSnapshot(r, columns, false);
        } catch (...) {
            r.failure = std::current_exception();
        }
    }

    // The first range, on this thread; false when no snapshot of its own
    // can be taken here (inside the caller's transaction).
    bool readFirst()
    {
        Range& r = ranges.front();
        try {
            if (!first.beginSnapshot())
                return false;
            try {
                const QByteArray id = first.exportSnapshot();
                shared = !id.isEmpty();
                r.seen = ViewReader(first).readRevision();
                if (!between)
                    rendezvous.publish(id);
                readStatements(r, columns);
                if (between) {
                    between();
                    rendezvous.publish(id);
                }
                // The exported snapshot lives as long as its transaction.
                if (shared)
                    rendezvous.awaitArrivals(int(ranges.size()) - 1);
            } catch (...) {
                rendezvous.abandon();
                if (shared)
                    rendezvous.awaitArrivals(int(ranges.size()) - 1);
                endQuietly(first);
                throw;
            }
            first.endSnapshot(true);
        } catch (...) {
            crew.stop();
            throw;
        }
        return true;
    }

    // Without a shared snapshot every range must have seen the revision of
    // the newest; those that saw an older one are read again. False when
    // they did not agree within the rounds, or the database keeps no revision.
    bool readAgainUntilAgreed()
    {
        for (int round = 1;; ++round) {
            RevisionSeen newest = ranges.front().seen;
            for (const Range& r : ranges)
                if (r.seen.revision > newest.revision)
                    newest = r.seen;
            std::vector<Range*> stale;
            for (Range& r : ranges)
                if (!(r.seen == newest))
                    stale.push_back(&r);
            if (stale.empty() && newest.revision >= 0)
                return true;
            if (round >= roundsAtMost || newest.revision < 0)
                return false;
            for (Range* r : stale)
                if (r != &ranges.front())
                    crew.launch([this, r] {
                        try {
                            readAlone(*r, columns);
                        } catch (...) {
                            r->failure = std::current_exception();
                        }
                    });
            if (stale.front() == &ranges.front()) {
                try {
                    readAlone(ranges.front(), columns);
                } catch (...) {
                    crew.stop();
                    throw;
                }
            }
            crew.joinAll();
            for (const Range* r : stale)
                if (r->failure)
                    std::rethrow_exception(r->failure);
        }
    }

    static void rethrowFailures(const std::vector<Range>& ranges)
    {
        for (const Range& r : ranges)
            if (r.failure)
                std::rethrow_exception(r.failure);
    }

    RowSet collect()
    {
        std::vector<Snapshot> parts;
        for (Range& r : ranges)
            for (Snapshot& s : r.rows)
                parts.push_back(std::move(s));
        Snapshot::shareTexts(parts);
        RowSet rows(std::move(parts));
        // The readers' page caches and the parts' lists before they were shared
        // were taken from the heaps of their threads.
        returnFreedMemory();
        const RevisionSeen& seen = ranges.front().seen;
        rows.setRevision(seen.revision);
        rows.setIdentity(seen.identity);
        rows.setUnseen(seen.unseen);
        return rows;
    }

    Driver& first;
    const std::span<const ColumnSpec> columns;
    const Driver::ReaderFactory factory;
    std::atomic<std::int64_t>* const counter;
    const std::function<void()> between;
    const std::function<void()> beforeTaking;
    // Declared before the crew: its threads use them until it has joined them.
    std::vector<Range> ranges;
    Rendezvous rendezvous;
    Crew crew;
    bool shared = false;
};

} // namespace

std::optional<RowSet> runRanges(Driver& first, const RangePlan& plan, std::span<const ColumnSpec> columns)
{
    if (plan.ranges.empty())
        return std::nullopt;
    RangedRun run(first, plan, columns);
    return run.run();
}

} // namespace db
