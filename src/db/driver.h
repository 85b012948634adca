#pragma once

#include "snapshot.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace db {

struct ViewChanges;

enum class FieldClass { String, Integer, AutoInc, DateTime };
enum class ParamType { String, Integer, DateTime };

// A column a dataset reads, by the name the view or procedure delivers it under.
struct ColumnSpec {
    QByteArray name;
    FieldClass fieldClass;
};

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

// Whoever waits with the user while a command waits on the database. `poll`
// is called every few tens of milliseconds with the rows read so far and
// returns false to cancel the command; `finished` once after a wait in which
// `poll` was called. It knows nothing of windows; the program decides what
// the user sees.
struct WaitHook {
    std::function<bool(std::int64_t rowsRead)> poll;
    std::function<void()> finished;
    explicit operator bool() const { return bool(poll); }
};

// Everything that differs between the backends. Every call throws DbError
// with the database's text when the database refuses it.
class Driver {
public:
    virtual ~Driver() = default;

    // Which contract script fits this backend ("sqlite", "postgresql").
    virtual QString contractName() const = 0;

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // All rows of a view, the listed columns in their order.
    virtual Snapshot readView(const QByteArray& view, std::span<const ColumnSpec> columns) = 0;
    // Runs a write procedure; nothing comes back.
    virtual void execProcedure(const QByteArray& name, std::span<const BoundParam> params) = 0;
    // Runs a row-returning procedure.
    virtual Snapshot readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                                   std::span<const ColumnSpec> columns) = 0;

    // Makes another connection to the same database, for reading only; it may
    // be called on another thread.
    using ReaderFactory = std::function<std::unique_ptr<Driver>()>;
    virtual ReaderFactory reader() const = 0;
    // How many reader connections are worth it for `datasets` read side by
    // side: each one costs its connecting, which a small database does not
    // earn back. 0: none, the reads are quicker here and now.
    virtual int readersFor(int datasets) { return datasets; }

    virtual ContractInfo contract() = 0;
    // Called once the contract is known to be ours: settings that write to the database.
    virtual void ready() {}
    // Runs contract scripts inside one transaction of their own.
    virtual void install(std::span<const QByteArray> scripts) = 0;
    // Installs the contract unless another program has installed it since
    // contract() found the database empty; true when this call installed it.
    virtual bool installIfEmpty(std::span<const QByteArray> scripts)
    {
        install(scripts);
        return true;
    }
    // True when the database can be read but not changed.
    virtual bool readOnly() const { return false; }

    // The row of one of the program's own tables whose `keyColumn` equals
    // `key`, the listed columns in their order; no row when none has it. With
    // `lock` the row is locked against other writers until the transaction
    // ends, where the backend locks rows at all.
    virtual Snapshot readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                               const QByteArray& keyColumn, const BoundParam& key, bool lock) = 0;

    // Called while a command waits on the server; a backend whose commands
    // never wait on anything but a local file may ignore it.
    virtual void setWaitHook(const WaitHook& hook) { (void)hook; }

    // Brings a database of contract `fromVersion` up to date by its upgrade
    // steps, all in one transaction; on failure it is left as it was.
    virtual void upgrade(int fromVersion, std::span<const QByteArray> steps);

    // The rows of `view` that changed since `revision` and the keys of those
    // deleted, or the whole view when that cannot be told or more than
    // `limit` rows changed; all read in one snapshot of the database with the
    // revision it shows. A revision below 0 asks for the whole view.
    virtual ViewChanges readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                      std::int64_t revision, int limit);
};

// What readViewSince found.
struct ViewChanges {
    // The database's revision as read; -1 when it keeps none or the read
    // could not take a snapshot of its own.
    std::int64_t revision = -1;
    // True: `rows` holds the whole view in its order. False: only the rows
    // changed since the revision asked, in any order, and `deletedKeys`.
    bool whole = true;
    Snapshot rows;
    std::vector<std::string> deletedKeys;
    // The view's order as column names, byte-wise, the row key last.
    std::vector<QByteArray> sortKey;
};

inline void Driver::upgrade(int, std::span<const QByteArray> steps)
{
    install(steps);
}

inline ViewChanges Driver::readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                                         std::int64_t, int)
{
    ViewChanges all;
    all.rows = readView(view, columns);
    return all;
}

} // namespace db
