#pragma once

#include "snapshot.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <span>

namespace db {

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
};

} // namespace db
