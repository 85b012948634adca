#include "connection.h"

#include "dberror.h"
#include "pgdriver.h"
#include "sqlitedriver.h"

namespace db {

namespace {
ContractInfo upgrade(Driver& d, const ContractInfo& info, const Connection::UpgradeScripts& upgrades,
                     const QString& where)
{
    const std::vector<QByteArray> steps = upgrades(d.contractName(), info.version);
    if (steps.empty())
        return info;
    try {
        d.upgrade(info.version, steps);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("Не удалось обновить базу данных %1 с версии %2; она оставлена как была: %3")
                          .arg(where)
                          .arg(info.version)
                          .arg(e.message()),
                      e.reason());
    }
    return d.contract();
}
} // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::open(const ConnectionSettings& settings, int version, const ContractScripts& scripts,
                      const UpgradeScripts& upgrades)
{
    close();
    std::unique_ptr<Driver> d;
    if (settings.backend == ConnectionSettings::Backend::Sqlite)
        d = std::make_unique<SqliteDriver>(settings.sqlitePath, settings.lockTimeoutMs);
    else
        d = std::make_unique<PgDriver>(settings.conninfo);
    d->setWaitHook(hook);

    const QString where = settings.describe();
    ContractInfo info = d->contract();
    bool installed = false;
    if (info.state == ContractState::Empty) {
        installed = d->installIfEmpty(scripts(d->contractName()));
        info = d->contract();
    }
    if (info.state == ContractState::Installed && info.version < version && upgrades)
        info = upgrade(*d, info, upgrades, where);
    if (info.state == ContractState::Foreign)
        throw DbError(QStringLiteral("База данных %1 содержит чужие объекты; программа её не изменяет.")
                          .arg(where));
    if (info.version > version)
        throw DbError(QStringLiteral("База данных %1 создана более новой версией программы "
                                     "(версия %2, эта программа знает версию %3).")
                          .arg(where)
                          .arg(info.version)
                          .arg(version));
    if (info.version < version)
        throw DbError(QStringLiteral("База данных %1 имеет версию %2, которую эта программа не обновляет.")
                          .arg(where)
                          .arg(info.version));
    d->ready();
    drv = std::move(d);
    freshlyInstalled = installed;
}

void Connection::close()
{
    drv.reset();
    transactionOpen = false;
    freshlyInstalled = false;
}

void Connection::setWaitHook(WaitHook waitHook)
{
    hook = std::move(waitHook);
    if (drv)
        drv->setWaitHook(hook);
}

Driver& Connection::driver()
{
    if (!drv)
        throw DbError(QStringLiteral("Нет соединения с базой данных"), Reason::NoConnection);
    return *drv;
}

void Connection::beginTrans()
{
    if (transactionOpen)
        throw DbError(QStringLiteral("Транзакция уже начата"));
    driver().begin();
    transactionOpen = true;
}

void Connection::commitTrans()
{
    if (!transactionOpen)
        throw DbError(QStringLiteral("Транзакция не начата"));
    // A failed commit leaves the transaction open for the caller's rollback.
    driver().commit();
    transactionOpen = false;
}

void Connection::rollbackTrans()
{
    if (!transactionOpen)
        return;
    transactionOpen = false;
    driver().rollback();
}

} // namespace db
