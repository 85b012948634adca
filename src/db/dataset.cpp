/*
 * Keeps each dataset's rows as a snapshot with one current row, and reads several datasets at once
 * for opening on the caller's thread. A dataset makes a reading, a closure over its parameters,
 * which runs through its own connection or a reader's; the rows come back through openWith() or
 * refresh(). ReadTogether spreads readings over threads, hands results back through futures and
 * adopts them strictly in the order given. Until then each dataset points at it through `pending`,
 * and most questions first call awaitPendingRead(), which adopts everything up to that dataset.
 * State is settled before signals go out, since listeners ask the dataset straight away.
 */
#include "dataset.h"

#include "connection.h"
#include "dberror.h"
#include "rangedread.h"
#include "viewreader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <future>
#include <optional>
#include <utility>

namespace db {

RowSet readTaggingFailure(const QByteArray& source, const std::function<RowSet()>& read)
{
    try {
        return read();
    } catch (DbError& e) {
        // An operation set deeper down stays, as setOperation() writes only over Unknown. The bare
        // throw passes on the same exception object, so a derived error keeps its type.
        e.setOperation(Operation::Reading, QString::fromLatin1(source));
        throw;
    }
}

Dataset::Dataset(Connection& connection, const QString& name, std::span<const FieldDef> fields)
    : conn(connection)
{
    setObjectName(name);
    fieldList.reserve(fields.size());
    // A field's number is the list's size before it is added: the first gets 0, the third 2.
    // columnSpecs() walks the list in the same order, so field numbers and columns agree.
    for (const FieldDef& def : fields)
        fieldList.push_back(std::make_unique<Field>(*this, def, int(fieldList.size())));
}

Dataset::~Dataset()
{
    // ReadTogether holds plain pointers to its datasets. Once forgotten, this one's rows are still
    // taken from the future but dropped instead of being given to a destroyed object.
    if (pending)
        pending->forget(this);
}

void Dataset::awaitPendingRead() const
{
    // Const for the caller, yet it may open this dataset and those before it in the group, through
    // the pointer. adoptNext() clears `pending` before it touches the dataset, so the calls made
    // while adopting do not wait here again.
    if (pending)
        pending->openUpTo(this);
}

std::vector<ColumnSpec> Dataset::columnSpecs() const
{
    std::vector<ColumnSpec> specs;
    specs.reserve(fieldList.size());
    for (const auto& f : fieldList)
        specs.push_back({f->fieldName().toLatin1(), f->fieldClass()});
    return specs;
}

void Dataset::setActive(bool value)
{
    // A read under way may be about to open the dataset, so the wanted state is compared only
    // after it has settled.
    awaitPendingRead();
    if (value == isOpen)
        return;
    if (value) {
        // The rows are read before any member changes: when the read throws, the dataset stays
        // closed and the rows kept from last time remain as the base.
        ViewReader reader(conn.driver());
        openWith(reading()(reader));
        return;
    }
    dropRows();
    emit rowsChanged();
    emit currentChanged(current);
}

void Dataset::openWith(RowSet snapshot)
{
    takeRows(std::move(snapshot));
    emit rowsChanged();
    emit currentChanged(current);
}

void Dataset::takeRows(RowSet snapshot)
{
    rows = std::move(snapshot);
    // An open dataset uses its own rows as the reload base, so the older kept set is let go here.
    rowsKeptWhileClosed = RowSet();
    isOpen = true;
    current = rows.rowCount() > 0 ? 0 : -1;
    atEof = rows.rowCount() == 0;
}

void Dataset::dropRows()
{
    // Without this return a second close would overwrite the kept rows with the empty set left by
    // the first.
    if (!isOpen)
        return;
    rowsKeptWhileClosed = keepsClosedRows() ? std::move(rows) : RowSet();
    rows = RowSet();
    isOpen = false;
    current = -1;
    atEof = true;
}

void Dataset::tellLater()
{
    // Several quiet changes before the event loop runs share one queued call, which tells the
    // state as it is by then.
    if (owed)
        return;
    owed = true;
    // With the dataset as context object, Qt discards the queued call if the dataset is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this] { tellOwed(); }, Qt::QueuedConnection);
}

void Dataset::tellOwed()
{
    // ReadTogether::tellOwed() may have told already; the queued call then arrives later and finds
    // nothing owed.
    if (!owed)
        return;
    // Cleared before the signals, so a listener that causes another quiet change gets a new call
    // queued.
    owed = false;
    emit rowsChanged();
    emit currentChanged(current);
}

namespace {
bool sameKey(const RowSet& a, int ra, const RowSet& b, int rb)
{
    // Two null keys count as equal, a null and a value do not. Callers must make sure column 0
    // exists.
    if (a.isNull(ra, 0) || b.isNull(rb, 0))
        return a.isNull(ra, 0) && b.isNull(rb, 0);
    if (a.kind(0) == CellKind::Integer)
        return b.kind(0) == CellKind::Integer && a.integer(ra, 0) == b.integer(rb, 0);
    return a.text(ra, 0) == b.text(rb, 0);
}

// Where row `row` of `from` is in `to`, by its key; -1 when it is not. The
// rows near its old place are looked at first: one change moves few.
int findKey(const RowSet& from, int row, const RowSet& to)
{
    const int n = to.rowCount();
    constexpr int near = 64;
    // From row 100 the order is 100, 99, 101, 98, 102 and so on to 36 and 164. Among duplicate
    // keys the nearest wins, the earlier one at equal distance. `row` may lie past the end of
    // `to`, hence the bounds check.
    for (int d = 0; d <= near; ++d) {
        for (const int r : {row - d, row + d})
            if (r >= 0 && r < n && sameKey(from, row, to, r))
                return r;
    }
    // The rest of the rows, skipping those within 64 already compared.
    for (int r = 0; r < n; ++r)
        if (std::abs(r - row) > near && sameKey(from, row, to, r))
            return r;
    return -1;
}
} // namespace

namespace {
// The same rows in the same places: a refresh that found nothing changed.
bool sameContent(const RowSet& a, const RowSet& b)
{
    if (a.rowCount() != b.rowCount() || a.parts() != b.parts() || a.runs().size() != b.runs().size())
        return false;
    // Compares the runs the rows are made of instead of going cell by cell: equal parts and equal
    // runs put each row at the same place.
    for (std::size_t i = 0; i < a.runs().size(); ++i) {
        const RowSet::Run &x = a.runs()[i], &y = b.runs()[i];
        if (x.start != y.start || x.part != y.part || x.first != y.first)
            return false;
    }
    return true;
}
} // namespace

bool Dataset::refresh(RowSet snapshot)
{
    awaitPendingRead();
    if (!isOpen)
        return false;
    if (sameContent(rows, snapshot)) {
        // The new snapshot is held even so; the current row and the end flag stay valid because
        // each row is where it was.
        rows = std::move(snapshot);
        return false;
    }
    int place = -1;
    const int n = snapshot.rowCount();
    // findKey() reads column 0 on both sides, so both need a column, and the old rows must still
    // be held while it searches.
    if (current >= 0 && current < rows.rowCount() && rows.columnCount() > 0 && snapshot.columnCount() > 0) {
        place = findKey(rows, current, snapshot);
        // With row 5 of 10 current and its record gone, old row 6 is looked up and found at 5,
        // which becomes current. If it went too, old row 4 is tried, then the old number capped at
        // the last row.
        for (const int other : {current + 1, current - 1})
            if (place < 0 && other >= 0 && other < rows.rowCount())
                place = findKey(rows, other, snapshot);
        if (place < 0)
            place = std::min(current, n - 1);
    } else if (n > 0) {
        place = 0;
    }
    rows = std::move(snapshot);
    current = n > 0 ? std::max(place, 0) : -1;
    atEof = n == 0;
    // Raised around both signals so that directly connected listeners see refreshing() as true.
    // currentChanged is sent even when the number is the same, as the record under it may differ.
    keepingPlace = true;
    emit rowsChanged();
    emit currentChanged(current);
    keepingPlace = false;
    return true;
}

void Dataset::requireActive() const
{
    // A background read that failed leaves the dataset closed, so the caller gets Reason::Closed
    // here while the read's own error waits for the owner of the ReadTogether.
    awaitPendingRead();
    if (!isOpen)
        throw DbError(
            QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(objectName()),
            Reason::Closed);
}

int Dataset::recordCount() const
{
    requireActive();
    return rows.rowCount();
}

void Dataset::first()
{
    requireActive();
    atEof = rows.rowCount() == 0;
    if (rows.rowCount() > 0 && current != 0) {
        current = 0;
        emit currentChanged(current);
    }
}

void Dataset::next()
{
    requireActive();
    // On the last row the current row stays put and only the end flag rises: with 3 rows, the
    // third next() after first() leaves row 2 current and eof() true.
    if (current + 1 < rows.rowCount()) {
        ++current;
        atEof = false;
        emit currentChanged(current);
    } else {
        atEof = true;
    }
}

void Dataset::setRecNo(int row)
{
    requireActive();
    if (row < 0 || row >= rows.rowCount())
        return;
    // Cleared even when the row is already current, since an earlier next() may have raised it
    // there. A row out of range changes nothing.
    atEof = false;
    if (row == current)
        return;
    current = row;
    atEof = false;
    emit currentChanged(current);
}

Field* Dataset::findField(const QString& name)
{
    for (auto& f : fieldList)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& Dataset::fieldByName(const QString& name)
{
    if (Field* f = findField(name))
        return *f;
    throw DbError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

TableDataset::TableDataset(Connection& connection, const TableSpec& spec)
    : Dataset(connection, QString::fromLatin1(spec.component), spec.fields), view(spec.view)
{
}

Dataset::Reading TableDataset::reading() const
{
    // View name, columns and base rows are copied into the closure, so it can run on a reader's
    // thread without touching the dataset. The base is chosen now, by whether the dataset is open
    // at this moment.
    return [name = view, columns = columnSpecs(), base = reloadBase()](ViewReader& reader) {
        return readTaggingFailure(name, [&] { return reader.reloadView(name, columns, base); });
    };
}

namespace {

// How many large views the readers side by side read, each counting its own
// on its connection, off the window's thread. A reader waits a moment for
// the others' counts before its first read; one that does not come in time
// (a server slow to connect) counts none.
class LargeViews {
public:
    explicit LargeViews(int readers) : missing(readers) {}
    void report(int count)
    {
        {
            std::lock_guard lock(mutex);
            views += count;
            --missing;
        }
        counted.notify_all();
    }
    int await()
    {
        std::unique_lock lock(mutex);
        // The predicate covers reports that came before the wait began as well as spurious
        // wake-ups.
        counted.wait_for(lock, std::chrono::milliseconds(250), [this] { return missing <= 0; });
        return views;
    }

private:
    std::mutex mutex;
    std::condition_variable counted;
    int missing;
    int views = 0;
};

int countLarge(ViewReader& reader, const std::vector<QByteArray>& views)
{
    int count = 0;
    for (const QByteArray& view : views) {
        try {
            // Were the threshold 1000, a view estimated at 1999 rows would not count and one at
            // 2000 would. An empty name means the dataset does not read a single view.
            if (!view.isEmpty() && reader.estimatedViewRows(view) >= 2 * rangedReads().threshold)
                ++count;
        } catch (const DbError&) {
            // The read itself fails and tells why.
        }
    }
    return count;
}

} // namespace

ReadTogether::ReadTogether(std::span<Dataset* const> datasets, bool reopen, std::function<void()> whenRead)
    : counted(std::make_shared<std::atomic<std::int64_t>>(0)),
      stop(std::make_shared<std::atomic<bool>>(false)),
      reopening(reopen)
{
    std::vector<Dataset::Reading> readings;
    for (Dataset* d : datasets) {
        if (!reopen && d->active())
            continue;
        // With `reopen` the test above does not ask active(), so a read started by another
        // ReadTogether is settled here before `pending` is pointed at this one.
        d->awaitPendingRead();
        chosen.push_back(d);
        readings.push_back(d->reading());
    }
    if (chosen.empty())
        return;
    // The first dataset's driver supplies the readers for the whole group.
    Driver& own = chosen.front()->connection().driver();
    const int wanted = own.readersFor(int(chosen.size()));
    if (wanted <= 0) {
        ViewReader here(own);
        for (Dataset::Reading& read : readings) {
            std::promise<RowSet> rows;
            // The driver outlives this object, so its former row counter is put back after each
            // read. A failure goes into the promise and surfaces on adoption, just as one from a
            // thread does.
            std::atomic<std::int64_t>* before = own.countRowsIn(counted.get());
            try {
                rows.set_value(read(here));
            } catch (...) {
                rows.set_exception(std::current_exception());
            }
            own.countRowsIn(before);
            reads.push_back(rows.get_future());
        }
        for (Dataset* d : chosen)
            d->pending = this;
        // All reads are over by now, so the callback runs once, on the calling thread.
        if (whenRead)
            whenRead();
        return;
    }
    const int lanes = std::min(wanted, int(chosen.size()));
    // The large views read side by side share the cores, each in ranges on
    // connections of its own; each reader counts its own large views.
    const auto large = std::make_shared<LargeViews>(lanes);
    // Dataset i is read by reader i % lanes, each reader's datasets in order.
    auto promised = std::vector<std::shared_ptr<std::vector<std::promise<RowSet>>>>(std::size_t(lanes));
    for (auto& p : promised)
        p = std::make_shared<std::vector<std::promise<RowSet>>>();
    // With 5 datasets and 2 lanes, reader 0 gets 0, 2 and 4, reader 1 gets 1 and 3, while `reads`
    // keeps the order 0 to 4. A future stays tied to its promise when the vector grows and moves
    // it.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        promised[i % std::size_t(lanes)]->emplace_back();
        reads.push_back(promised[i % std::size_t(lanes)]->back().get_future());
    }
    for (int lane = 0; lane < lanes; ++lane) {
        std::vector<Dataset::Reading> mine;
        std::vector<QByteArray> views;
        // The same stride as above, so entry k of `mine` and `views` belongs to promise k of this
        // lane.
        for (std::size_t i = std::size_t(lane); i < readings.size(); i += std::size_t(lanes)) {
            mine.push_back(std::move(readings[i]));
            views.push_back(chosen[i]->viewName());
        }
        // Each reader connects in its own thread; nothing there touches a QObject.
        readers.push_back(std::async(std::launch::async, [factory = own.reader(), mine = std::move(mine),
                                                          views = std::move(views), out = promised[std::size_t(lane)],
                                                          counter = counted, whenRead, stop = stop, large, lanes] {
            // A reader waiting on its server gives up once the reads are cancelled.
            WaitHook readerHook;
            // Returning false from poll ends the wait. The flag is shared by pointer, so the
            // thread holds it in its own right.
            readerHook.poll = [stop](std::int64_t) { return !*stop; };
            // Declared before `reads`, which works through it and must be destroyed first. It
            // stays null after a failed connection, so the lane's next dataset tries to connect
            // again.
            std::unique_ptr<Driver> reader;
            std::optional<ViewReader> reads;
            bool reported = false;
            const auto report = [&](int count) {
                // LargeViews expects one report from each reader; a second would lower `missing`
                // on another reader's behalf and end the wait early.
                if (!reported)
                    large->report(count);
                reported = true;
            };
            for (std::size_t i = 0; i < mine.size(); ++i) {
                try {
                    // Once cancelled, the reads not begun are not begun at all.
                    if (*stop)
                        throw DbError(QStringLiteral("Команда отменена пользователем"), Reason::Cancelled);
                    if (!reader) {
                        try {
                            reader = factory(readerHook);
                        } catch (DbError& e) {
                            // The reader's connection fails the read it was opened for.
                            if (!views[i].isEmpty())
                                e.setOperation(Operation::Reading, QString::fromLatin1(views[i]));
                            throw;
                        }
                        reader->countRowsIn(counter.get());
                        reads.emplace(*reader);
                        report(countLarge(*reads, views));
                        // At most one view per lane is read at a time, so 5 large views on 2 lanes
                        // share the cores as 2.
                        reads->setRangeReaders(
                            rangeReadersFor(std::min(large->await(), lanes), reader->coresPerRange()));
                    }
                    (*out)[i].set_value(mine[i](*reads));
                } catch (...) {
                    (*out)[i].set_exception(std::current_exception());
                    // A reader that failed before counting reports none, so the others need not
                    // wait out their 250 ms for it.
                    report(0);
                }
                // Called after the promise is settled, for failed and cancelled reads too, so a
                // window that polls in response finds the result ready.
                if (whenRead)
                    whenRead();
            }
            report(0);
        }));
    }
    // Done last: had starting a reader thrown, no dataset would be left pointing at an object that
    // was never finished.
    for (Dataset* d : chosen)
        d->pending = this;
}

ReadTogether::~ReadTogether()
{
    // The readers are joined as the members go; told to stop first, they
    // end within the grace of a cancel however their servers behave.
    cancel();
    // Datasets not yet adopted are freed to answer for themselves again, with the rows and state
    // they had.
    release();
}

void ReadTogether::release()
{
    for (std::size_t i = next; i < chosen.size(); ++i)
        if (chosen[i])
            chosen[i]->pending = nullptr;
    next = chosen.size();
}

void ReadTogether::forget(const Dataset* d)
{
    // The entry is emptied, not erased, because `chosen` and `reads` share their indexes.
    for (Dataset*& c : chosen)
        if (c == d)
            c = nullptr;
}

bool ReadTogether::ready() const
{
    // Starts at `next` because the futures before it were emptied by get() and may not be waited
    // on.
    for (std::size_t i = next; i < reads.size(); ++i)
        if (reads[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
    return true;
}

void ReadTogether::wait(std::chrono::milliseconds time) const
{
    if (next < reads.size())
        reads[next].wait_for(time);
}

bool ReadTogether::adoptNext(bool waiting, bool quietly)
{
    if (next >= chosen.size())
        return false;
    const std::size_t i = next;
    if (!waiting && reads[i].wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return false;
    // Moved on before the result is taken, so a listener asking a dataset during the adoption does
    // not reach the same future twice.
    ++next;
    Dataset* d = chosen[i];
    if (d)
        d->pending = nullptr;
    try {
        // get() rethrows here whatever the reader caught.
        RowSet rows = reads[i].get();
        if (d && quietly) {
            d->dropRows();
            d->takeRows(std::move(rows));
            d->tellLater();
            quietlyOpened.emplace_back(d);
        } else if (d) {
            // An open dataset is closed with its signals first, so listeners see the old rows go
            // before the new ones come; on a closed one this does nothing.
            d->setActive(false);
            d->openWith(std::move(rows));
        }
    } catch (const DbError& e) {
        failure = std::make_unique<DbError>(e);
        // A dataset that was closed already has nothing to tell, so only an open one is dropped
        // and owes signals.
        if (d && quietly && d->isOpen) {
            d->dropRows();
            d->tellLater();
            quietlyOpened.emplace_back(d);
        } else if (d) {
            d->setActive(false);
        }
        // Moves `next` to the end, so no later dataset is adopted and further calls return false
        // at once.
        release();
        return false;
    }
    return true;
}

void ReadTogether::openUpTo(const Dataset* upTo)
{
    // Opened up to the one asked for, in order; a failure is kept for the owner.
    while (next < chosen.size()) {
        // Noted before adopting, which moves `next`. Asking for B of A, B, C opens A and B and
        // leaves C pending; a failure at A releases all three and ends the loop.
        const bool reached = chosen[next] == upTo;
        adoptNext(true, true);
        if (reached)
            break;
    }
}

// Whoever adopts from the event loop tells at once what questions opened before.
void ReadTogether::tellOwed()
{
    // The list is emptied before anyone is told, so datasets opened quietly by a listener go into
    // a new one. QPointer skips those destroyed meanwhile.
    for (const QPointer<Dataset>& d : std::exchange(quietlyOpened, {}))
        if (d)
            d->tellOwed();
}

bool ReadTogether::adoptReady()
{
    while (adoptNext(false)) {
    }
    tellOwed();
    // Thrown after the signals of the datasets that did open. The failure is kept, so a later call
    // throws it again.
    if (failure)
        throw DbError(*failure);
    return next >= chosen.size();
}

void ReadTogether::finish()
{
    while (adoptNext(true)) {
    }
    tellOwed();
    if (failure)
        throw DbError(*failure);
}

namespace {
// Waits for every read, calling the connection's wait hook meanwhile; once
// the hook asks to cancel, the readers are told to stop and the first
// cancelled read fails the whole.
void finishWatched(std::span<Dataset* const> datasets, bool reopen)
{
    ReadTogether reads(datasets, reopen);
    const WaitHook hook = datasets.empty() ? WaitHook() : datasets.front()->connection().waitHook();
    bool hookCalled = false;
    // A destructor, so that hook.finished also runs when finish() throws, and only if poll was
    // called: reads that end within the first wait leave the hook untouched.
    struct Finish {
        const WaitHook& hook;
        bool& called;
        ~Finish()
        {
            if (called && hook.finished)
                hook.finished();
        }
    } finish{hook, hookCalled};
    while (hook && !reads.ready()) {
        reads.wait(std::chrono::milliseconds(30));
        if (reads.ready())
            continue;
        // After a cancel, poll is not asked again; the loop goes on until the readers have given
        // up.
        if (reads.cancelled()) {
            if (hook.cancelling)
                hook.cancelling();
            continue;
        }
        hookCalled = true;
        if (!hook.poll(reads.rowsRead()))
            reads.cancel();
    }
    // The datasets are opened only here, on the calling thread; during a reopen they show their
    // old rows until then.
    reads.finish();
}
} // namespace

void openTogether(std::span<Dataset* const> datasets)
{
    finishWatched(datasets, false);
}

void reopenTogether(std::span<Dataset* const> datasets)
{
    finishWatched(datasets, true);
}

} // namespace db
