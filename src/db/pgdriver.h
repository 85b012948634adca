#pragma once

#include "driver.h"

#include <memory>

namespace db {

class PgLink;

// The server backend: write procedures are PostgreSQL procedures called with
// named arguments (@ID_AM becomes p_id_am), row-returning ones are
// set-returning functions. A connection that broke between transactions is
// made again before the next one; a transaction it broke fails and is never
// run again by itself.
//
// pgdriver.cpp connects and looks after the contract, pgstatements.cpp runs
// the statements; pglink.cpp is the one place that waits on the server.
class PgDriver : public Driver {
public:
    // Connects, waiting through `hook` (see WaitHook) from the first step.
    // `lockTimeoutMs`: how long the install waits for another's install lock.
    explicit PgDriver(const QByteArray& conninfo, const WaitHook& hook = {}, int lockTimeoutMs = 10000);
    ~PgDriver() override;

    QString contractName() const override { return QStringLiteral("postgresql"); }
    void begin() override;
    void commit() override;
    void rollback() override;
    void execProcedure(const QByteArray& name, std::span<const BoundParam> params) override;
    // Rows go straight into the snapshot, one at a time, never a whole result beside it.
    Snapshot select(const QByteArray& sql, std::span<const BoundParam> params,
                    std::span<const ColumnSpec> columns) override;
    // $n with a cast to the parameter's type: the parameters go as text.
    QByteArray placeholder(int n, ParamType type) const override;
    ReaderFactory reader() const override;
    ContractInfo contract() override;
    void ready() override;
    void setWaitHook(const WaitHook& hook) override;
    // The host, port, database and login that libpq reached.
    Whereabouts whereabouts() const override;
    // SET LOCAL lock_timeout in each read's transaction; a statement outside
    // any gets a read-only one of its own.
    void setLockWait(int ms) override { readLockWaitMs = ms; }
    // An advisory lock of the transaction's, waited for up to the lock
    // timeout; the refusal names the session that holds it.
    void lockForInstall() override;
    // An advisory lock of the transaction's on a digest of the name, waited
    // for as long as the wait hook lets it.
    void lockUntilEnd(const QByteArray& name) override;
    void runScript(const QByteArray& script) override;
    // Only the registry's owner changes its contract.
    void refuseUpgradeIfReadOnly() override;
    // A superuser's install makes the registry's procedures run as one.
    QString installNotice() override;

    static QByteArray argumentName(const QByteArray& parameter);

    // What the readers ask of a backend (Driver).
    QByteArray procedureQuery(const QByteArray& name, std::span<const BoundParam> params,
                              std::span<const ColumnSpec> columns) override;
    // The contract's functions of each table, which read (and lock) the row
    // with their owner's rights: the roles may not read the tables.
    QByteArray keyedRows(const QByteArray& table, const QByteArray& keyColumn, const QByteArray& key,
                         bool lock) const override;
    // A repeatable-read transaction of its own, none inside the caller's.
    bool beginSnapshot() override;
    void endSnapshot(bool completed) override;
    QByteArray counterQuery() const override;
    bool datesByValue() const override { return true; }
    std::span<const BoundParam> counterParams() const override { return {&otherDatabases, 1}; }
    bool revisionMayLag() const override { return true; }
    // From the table's statistics (pg_class.reltuples).
    std::int64_t estimatedRows(const QByteArray& table) override;
    // Pages sampled at random (TABLESAMPLE SYSTEM), ordered by the server.
    Snapshot sortKeySample(const QByteArray& table, std::span<const ColumnSpec> key, int samples) override;
    // Texts byte-wise, as the views order them.
    QByteArray orderedBy(const ColumnSpec& column) const override;
    bool nullsFirst() const override { return false; }
    QByteArray untypedPlaceholder(int n) const override { return '$' + QByteArray::number(n); }
    // pg_export_snapshot() and SET TRANSACTION SNAPSHOT, as parallel dumps share one.
    QByteArray exportSnapshot() override;
    void importSnapshot(const QByteArray& id) override;
    WaitHook waitHook() const override;
    // The server reads a view with workers of its own already, and every
    // range joins the other tables again: two cores are worth one range.
    int coresPerRange() const override { return 2; }
    QByteArray historyQuery() const override;
    QByteArray addedKeyQuery() const override;
    QByteArray rightsQuery() const override;
    // Roles held with their rights (pg_has_role's USAGE), as the rights are asked.
    QByteArray roleQuery() const override;

private:
    // Before a statement: a broken connection is made again only outside a transaction.
    void prepare();
    void command(const char* sql, const char* expectedStatus = nullptr);
    // After a BEGIN: the lock wait set, if any.
    void limitLockWait();
    Snapshot selectNow(const QByteArray& sql, std::span<const BoundParam> params, std::span<const ColumnSpec> columns);
    // The rows of a small query, each cell as text (null as an empty one).
    std::vector<std::vector<QByteArray>> fetch(const char* sql);
    // The length checks' limits, for the refusals of a too long text.
    void readLengthLimits();
    std::unique_ptr<PgLink> link;
    QByteArray setting;
    bool transactionOpen = false;
    // The transactions running in the server's other databases when the
    // last read of changes began, for its counter's query.
    BoundParam otherDatabases{"$1", ParamType::String, QString()};
    // The limits could not be read yet: a table was locked.
    bool limitsPending = false;
    // How long the install lock is waited for.
    int lockWait;
    // How long a read waits for a table's lock; 0: as long as the server's
    // own setting says.
    int readLockWaitMs = 0;
};

} // namespace db
