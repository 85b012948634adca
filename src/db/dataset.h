#pragma once

#include "field.h"
#include "rowset.h"
#include "viewreader.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace db {

class Connection;
class DbError;
class ReadTogether;

// A dataset with a static snapshot: opening reads the rows and makes the
// first one current; closing takes them from view, and a table dataset keeps
// them while closed as the base the next opening reads the changes over
// (keepsClosedRows). Rows brought up to date after others' changes come in
// through refresh(). Grids and lookups move the one current row through
// their data source, so every view of the dataset shares it.
class Dataset : public QObject {
    Q_OBJECT
public:
    Dataset(Connection& connection, const QString& name, std::span<const FieldDef> fields);
    ~Dataset() override;

    // Each of these first waits for a read still under way in the
    // background, so that nobody sees a dataset half read or stale. What the
    // opening then tells (rowsChanged, currentChanged) comes from the event
    // loop, never from inside a question: a model that asks in the middle of
    // its reset is not reset again within it.
    bool active() const
    {
        awaitPendingRead();
        return isOpen;
    }
    void setActive(bool value);
    void open() { setActive(true); }
    void close() { setActive(false); }

    void first();
    void next();
    bool eof() const
    {
        awaitPendingRead();
        return atEof;
    }
    int recordCount() const;

    // The current row, 0-based; -1 while there is none.
    int recNo() const
    {
        awaitPendingRead();
        return current;
    }
    void setRecNo(int row);

    Field& fieldByName(const QString& name);
    Field* findField(const QString& name);
    const std::vector<std::unique_ptr<Field>>& fields() const { return fieldList; }

    const RowSet& snapshot() const
    {
        awaitPendingRead();
        return rows;
    }
    // True while a background read will replace the rows.
    bool beingRead() const { return pending != nullptr; }
    // The rows held now, without waiting for a read: for whoever paints
    // them, who must not open the dataset while it paints.
    const RowSet& heldRows() const { return rows; }
    Connection& connection() const { return conn; }

    // What opening reads, with its parameters taken now, to be run through
    // the reader of any connection: the dataset's own or a reader of the same
    // database.
    using Reading = std::function<RowSet(ViewReader& reader)>;
    virtual Reading reading() const = 0;
    // The view a whole read reads, when it is one; empty otherwise.
    virtual QByteArray viewName() const { return {}; }
    // Opens with rows read elsewhere, as setActive(true) would.
    void openWith(RowSet snapshot);
    // Takes rows brought up to date after someone else's change, keeping the
    // current record by its key (the first field); when it went, the next
    // row, or the previous one at the end, becomes current. Those bound to
    // the dataset keep their place while refreshing() is true. False when
    // the rows are the ones held, in their places: nothing is told then.
    bool refresh(RowSet snapshot);
    bool refreshing() const { return keepingPlace; }

signals:
    // The rows were replaced: opened, closed or reopened.
    void rowsChanged();
    // The current row moved.
    void currentChanged(int row);

protected:
    std::vector<ColumnSpec> columnSpecs() const;
    // A dataset that brings its rows up to date from the ones it held keeps
    // them while closed, until it is opened again.
    virtual bool keepsClosedRows() const { return false; }
    // The rows held now, or while closed the ones held last.
    const RowSet& reloadBase() const { return isOpen ? rows : rowsKeptWhileClosed; }

private:
    friend class Field;
    friend class ReadTogether;
    void awaitPendingRead() const;
    void requireActive() const;
    // Opening and closing without a word; tellLater() queues what they owe.
    void takeRows(RowSet snapshot);
    void dropRows();
    void tellLater();
    // Tells now what tellLater() queued, if it is still owed.
    void tellOwed();
    bool owed = false;
    ReadTogether* pending = nullptr;
    Connection& conn;
    std::vector<std::unique_ptr<Field>> fieldList;
    RowSet rows;
    RowSet rowsKeptWhileClosed;
    int current = -1;
    bool isOpen = false;
    bool atEof = true;
    bool keepingPlace = false;
};

// How a table dataset is declared: its component name, its view and fields.
struct TableSpec {
    const char* component;
    const char* view;
    std::span<const FieldDef> fields;
};

// A dataset over one view of the database.
class TableDataset : public Dataset {
    Q_OBJECT
public:
    TableDataset(Connection& connection, const TableSpec& spec);
    QString tableName() const { return QString::fromLatin1(view); }

    // Reads only what changed since the rows held now or last, when it can.
    Reading reading() const override;
    QByteArray viewName() const override { return view; }

protected:
    bool keepsClosedRows() const override { return true; }

private:
    QByteArray view;
};

// Runs a read of `source` (a view or a procedure); its failure says it was reading that.
RowSet readTaggingFailure(const QByteArray& source, const std::function<RowSet()>& read);

// Datasets read side by side on reader connections, each reader in a thread
// of its own reading its share of the datasets in turn; as many readers as
// the driver finds worth it (Driver::readersFor: on a server one a dataset,
// on a small file none, and the reads run here at once on the datasets' own
// connection), and a large view read in ranges on more (rangedread.h). They
// become open in the order given, each once it and every one before it has
// been read. The window that started it polls adoptReady() from its event
// loop and shows rowsRead(); whoever needs the rows at once calls finish().
// A dataset still being read waits for its read whenever it is asked for
// anything, so no one sees it half read. Going, it cancels the reads and
// joins their threads.
class ReadTogether {
public:
    // reopen: each dataset is closed and opened again; otherwise the ones
    // already open are left as they are. `whenRead` is called on a reader's
    // thread each time one read ends, for a window to look at once.
    ReadTogether(std::span<Dataset* const> datasets, bool reopen, std::function<void()> whenRead = {});
    ~ReadTogether();
    ReadTogether(const ReadTogether&) = delete;
    ReadTogether& operator=(const ReadTogether&) = delete;

    // Every read has ended, well or not.
    bool ready() const;
    // Rows read so far by all the reads together.
    std::int64_t rowsRead() const { return counted->load(std::memory_order_relaxed); }
    // Waits at most `time` for the next read to end.
    void wait(std::chrono::milliseconds time) const;
    // Opens, in order, each dataset whose read has ended while the ones before
    // it are open; true once every one is. When a read failed, that dataset is
    // closed, the later ones are left as they were, and its error is thrown.
    bool adoptReady();
    // Waits for every read and opens them all; throws as adoptReady.
    void finish();
    // Tells the readers to give up waiting on their servers; their reads fail.
    void cancel() { stop->store(true); }
    bool cancelled() const { return stop->load(); }

private:
    friend class Dataset;
    // `quietly`: the datasets opened tell their listeners from the event loop.
    bool adoptNext(bool waiting, bool quietly = false);
    void openUpTo(const Dataset* upTo);
    void forget(const Dataset* d);
    void release();
    void tellOwed();
    std::vector<Dataset*> chosen;
    // Those opened quietly by a question, to be told at the next adoption.
    std::vector<QPointer<Dataset>> quietlyOpened;
    std::vector<std::future<RowSet>> reads;
    std::vector<std::future<void>> readers;
    std::shared_ptr<std::atomic<std::int64_t>> counted;
    std::shared_ptr<std::atomic<bool>> stop;
    std::unique_ptr<DbError> failure;
    std::size_t next = 0;
    bool reopening;
};

// Opens datasets together, read side by side as ReadTogether reads them, and
// makes them open in the order given. When one cannot be read, the ones
// before it are open, it and the ones after it are not, and its error is thrown.
void openTogether(std::span<Dataset* const> datasets);
// Closes and opens again each dataset, in order, with rows read side by side
// beforehand; on a failure that dataset is closed and the later ones are left
// as they were, as closing and opening one by one would leave them.
void reopenTogether(std::span<Dataset* const> datasets);

} // namespace db
