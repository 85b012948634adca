#include "liverefresh.h"

#include "changewatch.h"
#include "dataset.h"
#include "dberror.h"
#include "viewreader.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {
LiveRefresh* current = nullptr;

// How long a round that could not read waits before it tries again.
constexpr int retryMs = 1000;
// How often a dataset being read is looked at again.
constexpr int readWaitMs = 250;

// The same rows as before: nobody replaced them meanwhile.
bool sameRows(const db::RowSet& a, const db::RowSet& b)
{
    return a.revision() == b.revision() && a.identity() == b.identity() && a.rowCount() == b.rowCount()
        && a.parts() == b.parts() && a.runs().size() == b.runs().size();
}
} // namespace

LiveRefresh::LiveRefresh(db::Connection& connection, const db::ConnectionSettings& settings,
                         std::vector<db::Dataset*> datasets, QObject* parent)
    : QObject(parent), conn(connection), stop(std::make_shared<std::atomic<bool>>(false))
{
    for (db::Dataset* d : datasets)
        followed.emplace_back(d);
    watch = std::make_unique<db::ChangeWatch>(settings);
    connect(watch.get(), &db::ChangeWatch::changed, this, &LiveRefresh::changed);
    connect(watch.get(), &db::ChangeWatch::locksLost, this, [this](bool lost) {
        if (lost)
            letGoOfReader();
        emit locksLost(lost);
    });
    current = this;
    // What waited is looked at once the window's own work is done.
    db::RefreshHold::setWhenReleased([] {
        if (current)
            QMetaObject::invokeMethod(current, &LiveRefresh::check, Qt::QueuedConnection);
    });
}

LiveRefresh::~LiveRefresh()
{
    if (current == this)
        current = nullptr;
    watch.reset();
    // A read under way gives up waiting on its server and ends.
    stop->store(true);
    if (round.valid())
        round.wait();
}

LiveRefresh* LiveRefresh::running()
{
    return current;
}

void LiveRefresh::changed(qint64 revision)
{
    latest = revision;
    emit registryChanged(revision);
    check();
}

// Whether rows showing `shownRevision` hold the latest change told of. A
// counter's revisions are equal or not; the server's are counted on the safe
// side, so rows that saw a revision at or above the change's have it.
bool LiveRefresh::upToDate(qint64 shownRevision) const
{
    return conn.driver().revisionMayLag() ? shownRevision >= latest : shownRevision == latest;
}

void LiveRefresh::check()
{
    if (round.valid()) {
        again = true;
        return;
    }
    if (!conn.connected())
        return;
    QElapsedTimer clock;
    clock.start();
    auto work = std::make_shared<Round>();
    bool waitingForReads = false;
    for (const QPointer<db::Dataset>& d : followed) {
        // Neither a dataset being read nor one a modal window works on.
        waitingForReads = waitingForReads || (d && d->beingRead());
        if (!d || d->beingRead() || db::RefreshHold::held(d) || !d->active())
            continue;
        const db::RowSet& rows = d->snapshot();
        if (latest >= 0 && upToDate(rows.revision()))
            continue;
        work->jobs.push_back({d, d->reading(), rows, {}, false});
    }
    // A read under way (the first one, a reload after an edit) may have
    // begun before the change: looked at again once it has ended.
    if (waitingForReads && !recheck) {
        recheck = true;
        QTimer::singleShot(readWaitMs, this, [this] {
            recheck = false;
            check();
        });
    }
    if (work->jobs.empty())
        return;
    jobs = work;
    startSeconds = double(clock.nsecsElapsed()) / 1e9;
    round = std::async(std::launch::async, [this, factory = conn.driver().reader(), work, keep = reader,
                                            stop = stop, count = made] {
        readRound(*work, *keep, factory, stop, *count);
        QMetaObject::invokeMethod(this, &LiveRefresh::endRound, Qt::QueuedConnection);
    });
}

void LiveRefresh::letGoOfReader()
{
    reader->letGo = true;
    if (!round.valid()) {
        reader->driver.reset();
        reader->letGo = false;
    }
}

// On the round's thread: each list on the kept reader, which is made first
// when there is none; a list that fails is left for the retry.
void LiveRefresh::readRound(Round& work, Reader& reader, const db::Driver::ReaderFactory& factory,
                            const std::shared_ptr<std::atomic<bool>>& stop, std::atomic<int>& made)
{
    try {
        if (!reader.driver) {
            db::WaitHook hook;
            hook.poll = [stop](std::int64_t) { return !*stop; };
            ++made;
            reader.driver = factory(hook);
            reader.driver->setLockWait(lockWaitMs);
        }
    } catch (const db::DbError& e) {
        work.failure = e;
        reader.letGo = false;
        return;
    }
    for (Job& job : work.jobs) {
        if (*stop)
            break;
        try {
            db::ViewReader reads(*reader.driver);
            job.rows = job.read(reads);
            job.ok = true;
        } catch (const db::DbError& e) {
            if (!work.failure)
                work.failure = e;
            // A reader whose file or server went is made again by the next round.
            if (e.reason() == db::Reason::NoConnection || e.reason() == db::Reason::Moved
                || e.reason() == db::Reason::LocksLost) {
                reader.driver.reset();
                break;
            }
        }
    }
    if (reader.letGo.exchange(false))
        reader.driver.reset();
}

void LiveRefresh::setProblem(std::optional<db::DbError> now)
{
    const bool same = trouble.has_value() == now.has_value()
        && (!now || (trouble->reason() == now->reason() && trouble->message() == now->message()));
    trouble = std::move(now);
    if (!same)
        emit followingChanged();
}

void LiveRefresh::endRound()
{
    QElapsedTimer clock;
    clock.start();
    round.get();
    // Asked for after the round's own last look.
    if (reader->letGo.exchange(false))
        reader->driver.reset();
    const std::shared_ptr<Round> done = std::move(jobs);
    int refreshed = 0;
    const bool failed = done->failure.has_value();
    for (Job& job : done->jobs) {
        db::Dataset* d = job.dataset;
        // Rows replaced meanwhile (a reopen after a save) are newer than these.
        if (!job.ok || !d || d->beingRead() || db::RefreshHold::held(d) || !d->active()
            || !sameRows(d->snapshot(), job.base))
            continue;
        if (d->refresh(std::move(job.rows)))
            ++refreshed;
    }
    mainSeconds = startSeconds + double(clock.nsecsElapsed()) / 1e9;
    // Said once the retry failed too: a table locked for a moment is no news.
    failedRounds = failed ? failedRounds + 1 : 0;
    if (!failed)
        setProblem(std::nullopt);
    else if (failedRounds >= 2 && done->failure)
        setProblem(done->failure);
    emit roundEnded(refreshed);
    if (again) {
        again = false;
        check();
    } else if (failed) {
        QTimer::singleShot(retryMs, this, &LiveRefresh::check);
    }
}
