#pragma once

#include "driver.h"

#include <memory>

struct pg_result;

namespace db {

class PgLink;

// The server backend: write procedures are PostgreSQL procedures called with
// named arguments (@ID_AM becomes p_id_am), row-returning ones are
// set-returning functions. A connection that broke between transactions is
// made again before the next one; a transaction it broke fails and is never
// run again by itself.
class PgDriver : public Driver {
public:
    explicit PgDriver(const QByteArray& conninfo);
    ~PgDriver() override;

    QString contractName() const override { return QStringLiteral("postgresql"); }
    void begin() override;
    void commit() override;
    void rollback() override;
    Snapshot readView(const QByteArray& view, std::span<const ColumnSpec> columns) override;
    void execProcedure(const QByteArray& name, std::span<const BoundParam> params) override;
    Snapshot readProcedure(const QByteArray& name, std::span<const BoundParam> params,
                           std::span<const ColumnSpec> columns) override;
    ReaderFactory reader() const override;
    ContractInfo contract() override;
    void ready() override;
    void install(std::span<const QByteArray> scripts) override;
    Snapshot readKeyed(const QByteArray& table, std::span<const ColumnSpec> columns,
                       const QByteArray& keyColumn, const BoundParam& key, bool lock) override;
    bool installIfEmpty(std::span<const QByteArray> scripts) override;
    void setWaitHook(const WaitHook& hook) override;

    static QByteArray argumentName(const QByteArray& parameter);

private:
    // Before a statement: a broken connection is made again only outside a transaction.
    void prepare();
    void command(const char* sql, const char* expectedStatus = nullptr);
    // The rows of a small query, each cell as text (null as an empty one).
    std::vector<std::vector<QByteArray>> fetch(const char* sql);
    Snapshot query(const QByteArray& sql, std::span<const BoundParam> params,
                   std::span<const ColumnSpec> columns);
    void runScripts(std::span<const QByteArray> scripts);
    std::unique_ptr<PgLink> link;
    QByteArray setting;
    bool transactionOpen = false;

public:
    ViewChanges readViewSince(const QByteArray& view, std::span<const ColumnSpec> columns,
                              std::int64_t revision, int limit) override;
};

} // namespace db
