#pragma once

#include "snapshot.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace db {

enum class FieldClass { String, Integer, AutoInc, DateTime };
enum class ParamType { String, Integer, DateTime };

// A column a dataset reads, by the name the view or procedure delivers it under.
struct ColumnSpec {
    QByteArray name;
    FieldClass fieldClass;
};

// How a snapshot keeps the cells of a column of that class.
inline CellKind cellKindOf(FieldClass fc)
{
    return fc == FieldClass::Integer || fc == FieldClass::AutoInc ? CellKind::Integer : CellKind::Text;
}

// The class of a column that holds values of the parameter's type.
inline FieldClass fieldClassOf(ParamType type)
{
    switch (type) {
    case ParamType::Integer: return FieldClass::Integer;
    case ParamType::DateTime: return FieldClass::DateTime;
    case ParamType::String: break;
    }
    return FieldClass::String;
}

// A parameter as it goes to the database: its name with the @, its type, and
// a value already converted to that type (null, qint64, QString or QDateTime).
struct BoundParam {
    QByteArray name;
    ParamType type;
    QVariant value;
};

// Where the contract stands in a database.
enum class ContractState { Empty, Installed, Foreign };

struct ContractInfo {
    ContractState state = ContractState::Empty;
    int version = 0;
};

// Where a connection reached its database, as its client library tells it:
// a file's absolute path, or a server's host (a folder for a local socket),
// port, database and login.
struct Whereabouts {
    QString file;
    QString host, port, database, login;
};

// Whoever waits with the user while a command waits on the database. `poll`
// is called every few tens of milliseconds with the rows read so far and
// returns false to cancel the command; `finished` once after a wait in which
// `poll` was called. It knows nothing of windows; the program decides what
// the user sees.
struct WaitHook {
    std::function<bool(std::int64_t rowsRead)> poll;
    std::function<void()> finished;
    // Called as often as `poll`, instead of it, while a cancelled command
    // ends, which may take a while on a server that does not answer.
    std::function<void()> cancelling;
    explicit operator bool() const { return bool(poll); }
};

// A connection to one backend: its transactions, its statement primitive
// `select`, and the statements and answers that differ between backends.
// The algorithms that read through it (whole views in ranges, the changes
// since a revision, keyed rows) are written once, in ViewReader
// (viewreader.h), over the calls below. Every call throws DbError with the
// database's text when the database refuses it.
class Driver {
public:
    virtual ~Driver() = default;

    // Which contract script fits this backend ("sqlite", "postgresql").
    virtual QString contractName() const = 0;

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Runs a write procedure; nothing comes back.
    virtual void execProcedure(const QByteArray& name, std::span<const BoundParam> params) = 0;

    // The statement primitive: the rows of one statement, the listed columns
    // in their order; the parameters are bound as placeholder() names them.
    virtual Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                            std::span<const ColumnSpec> columns) = 0;
    // How a statement names its n-th parameter (1-based) of that type.
    virtual QByteArray placeholder(int n, ParamType type) const = 0;
    // A parameter that takes the type the statement gives it.
    virtual QByteArray untypedPlaceholder(int n) const { return placeholder(n, ParamType::String); }

    // Makes another connection to the same database, for reading only, that
    // waits through the hook it is given from its first step; it may be
    // called on another thread.
    using ReaderFactory = std::function<std::unique_ptr<Driver>(const WaitHook& hook)>;
    virtual ReaderFactory reader() const = 0;
    // How many reader connections are worth it for `datasets` read side by
    // side: each one costs its connecting, which a small database does not
    // earn back. 0: none, the reads are quicker here and now.
    virtual int readersFor(int datasets) { return datasets; }
    // The cores a range's read keeps busy (rangeReadersFor).
    virtual int coresPerRange() const { return 1; }

    // Where the rows that this connection's reads finish are counted, for
    // progress shown by another thread; none: not counted. Gives the one before.
    std::atomic<std::int64_t>* countRowsIn(std::atomic<std::int64_t>* counter)
    {
        return std::exchange(rowsRead, counter);
    }
    // Where they are counted now.
    std::atomic<std::int64_t>* rowCounter() const { return rowsRead; }

    virtual ContractInfo contract() = 0;
    // Called once the contract is known to be ours: settings that write to the database.
    virtual void ready() {}
    // True when the database can be read but not changed.
    virtual bool readOnly() const { return false; }
    // Where this connection is.
    virtual Whereabouts whereabouts() const = 0;

    // Called while a command waits on the server; a backend whose commands
    // never wait on anything but a local file may ignore it.
    virtual void setWaitHook(const WaitHook& hook) { (void)hook; }
    // The hook this connection waits through, for the readers it makes.
    virtual WaitHook waitHook() const { return {}; }
    // How long each read of this connection (and of the readers it makes)
    // waits for a lock that another session holds on a table before it
    // fails as Busy; 0: as long as it takes. A file has no table locks.
    virtual void setLockWait(int ms) { (void)ms; }

    // Inside a write's transaction: a lock named by `name` (any bytes), held
    // until the transaction ends, which another transaction asking for the
    // same name waits for. Where a writer holds the whole database from its
    // begin to its end (a file), every writer waits anyway, and nothing is
    // taken.
    virtual void lockUntilEnd(const QByteArray& name) { (void)name; }

    // What the installer (installer.h) asks of a backend. lockForInstall
    // follows begin(): it takes the lock that every install and upgrade of
    // the contract takes, so that a second program starting at the same
    // time waits and then finds the work done; a wait longer than the
    // backend allows is refused (Reason::Busy), naming who holds the lock
    // where the backend can tell.
    virtual void lockForInstall() {}
    // Runs one contract script, which may hold many statements.
    virtual void runScript(const QByteArray& script) = 0;
    // Refuses an upgrade before anything is copied or written, where the
    // database cannot be changed by this connection.
    virtual void refuseUpgradeIfReadOnly() {}
    // Under the install lock, before the first step of an upgrade from
    // `fromVersion`: whatever the backend keeps of the old contract.
    virtual void keepCopyBeforeUpgrade(int fromVersion) { (void)fromVersion; }
    // After this connection installed or upgraded the contract: what the
    // person who started it should hear of how it was done; empty: nothing.
    virtual QString installNotice() { return {}; }

    // The entries of one record's history, newest first, each change's
    // columns in the table's order: $1 the table, $2 the key; the columns
    // id, at (milliseconds since 1970 UTC), who, what (I, U, D), col, old,
    // new, one row per column (col null for an entry of none).
    virtual QByteArray historyQuery() const = 0;
    // Right after a write of the open transaction that added a record to the
    // table $1: that record's key (column key, as text), from its entry in
    // the history, whatever other writers added meanwhile. The database
    // makes the keys of new records.
    virtual QByteArray addedKeyQuery() const = 0;
    // Which of the procedures named in $1 (a text array) this login may
    // run: their names and 1 or 0 as `allowed`; empty where the database
    // has no roles and everything is allowed.
    virtual QByteArray rightsQuery() const { return {}; }
    // Which of the roles named in $1 (a text array, each role one of those
    // after it) this login holds: one row, `owner` 1 for the registry's
    // owner or a superuser, else 0, and `highest` the place (from 1) of the
    // last role in the array that it holds, 0 for none. Empty where the
    // database has no roles.
    virtual QByteArray roleQuery() const { return {}; }

    // True where the revision a reader sees is counted on the safe side and
    // may come out below one seen before in the same history: what was seen
    // then stays seen.
    virtual bool revisionMayLag() const { return false; }

    // ---- What the readers (ViewReader) ask of a backend.

    // The statement that reads a row-returning procedure's columns.
    virtual QByteArray procedureQuery(const QByteArray& name, std::span<const BoundParam> params,
                                      std::span<const ColumnSpec> columns) = 0;
    // Where a keyed read finds a table's row of the key bound as `key`: a
    // query giving the table's columns by name. With `lock` the row is
    // locked against other writers until the transaction ends, where the
    // backend locks rows at all.
    virtual QByteArray keyedRows(const QByteArray& table, const QByteArray& keyColumn, const QByteArray& key,
                                 bool lock) const;

    // Starts a read-only snapshot of the database; false when none of its
    // own can be taken (a transaction of the caller is open).
    virtual bool beginSnapshot() = 0;
    // `completed`: false when the read failed.
    virtual void endSnapshot(bool completed) = 0;
    // After beginSnapshot(): a name under which other connections take the
    // same snapshot; empty where the backend cannot share one.
    virtual QByteArray exportSnapshot() { return {}; }
    // Begins a read-only snapshot that exportSnapshot() of another
    // connection named, as beginSnapshot() begins one of its own.
    virtual void importSnapshot(const QByteArray& id) { (void)id; }

    // The counter's row: rev, logfrom, the identity of the database's
    // history (text), 1 when the database orders texts as their UTF-8
    // bytes (the merge's order), and what the read did not see (Unseen):
    // above, and running as integers separated by commas.
    virtual QByteArray counterQuery() const = 0;
    // What the counter's query is given.
    virtual std::span<const BoundParam> counterParams() const { return {}; }
    // Whether the database orders dates as dates rather than as texts.
    virtual bool datesByValue() const = 0;

    // The rows `table` is estimated to hold, without counting them.
    virtual std::int64_t estimatedRows(const QByteArray& table) = 0;
    // About `samples` rows' values of the `key` columns of `table`, spread
    // over it, in the view's order; none whose first column is null.
    virtual Snapshot sortKeySample(const QByteArray& table, std::span<const ColumnSpec> key, int samples) = 0;
    // A sort key column as the view orders it (its collation).
    virtual QByteArray orderedBy(const ColumnSpec& column) const;
    // Whether the view orders rows whose sort column is null first.
    virtual bool nullsFirst() const = 0;

private:
    std::atomic<std::int64_t>* rowsRead = nullptr;
};

} // namespace db
