/*
 * Holds one driver and puts it to use only once the database is found to carry the expected
 * contract, installing or upgrading it first where it can. A flag refuses nested transactions and
 * makes a second rollback harmless. When a begin or commit fails for lost locks, the connection
 * closes, opens again with the remembered arguments and still hands the error on, so the caller
 * has to repeat its work.
 */
#include "connection.h"

#include "dberror.h"
#include "installer.h"
#include "pgdriver.h"
#include "sqlitedriver.h"

namespace db {

namespace {
// True when this call upgraded the database.
bool upgrade(Driver& d, const ContractInfo& info, const Connection::UpgradeScripts& upgrades, const QString& where)
{
    const QString backend = d.contractName();
    try {
        return db::upgrade(d, [&](int fromVersion) { return upgrades(backend, fromVersion); });
    } catch (const DbError& e) {
        // `info` was read before the upgrade, so the message names the version the database had.
        // The reason is carried over so that callers can still tell failures apart.
        throw DbError(QStringLiteral("Не удалось обновить базу данных %1 с версии %2; она оставлена как была: %3")
                          .arg(where)
                          .arg(info.version)
                          .arg(e.message()),
                      e.reason());
    }
}
} // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

void Connection::open(const ConnectionSettings& settings, int version, const ContractScripts& scripts,
                      const UpgradeScripts& upgrades)
{
    close();
    // Remembered before connecting, and kept by close(), so that reopen() has it even after a
    // failed try.
    opened = OpenArgs{settings, version, scripts, upgrades};
    std::unique_ptr<Driver> d;
    if (settings.backend == ConnectionSettings::Backend::Sqlite)
        d = std::make_unique<SqliteDriver>(settings.sqlitePath, settings.lockTimeoutMs);
    else
        d = std::make_unique<PgDriver>(settings.conninfo, hook, settings.lockTimeoutMs);
    d->setWaitHook(hook);

    const QString where = settings.describe();
    ContractInfo info = d->contract();
    bool installed = false;
    if (info.state == ContractState::Empty) {
        installed = installIfEmpty(*d, scripts(d->contractName()));
        // Read again whether or not this call installed anything, since another program may have
        // done it meanwhile.
        info = d->contract();
    }
    bool upgraded = false;
    // With version 6 expected, a database at 4 is upgraded here; one at 7, or at 4 without
    // `upgrades`, goes on to the refusals below.
    if (info.state == ContractState::Installed && info.version < version && upgrades) {
        upgraded = upgrade(*d, info, upgrades, where);
        info = d->contract();
    }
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
    const QString notice = installed || upgraded ? d->installNotice() : QString();
    d->ready();
    // Taken over last: a throw anywhere above leaves `drv` null, so connected() stays false and
    // driver() throws.
    drv = std::move(d);
    freshlyInstalled = installed;
    freshlyUpgraded = upgraded;
    installedNotice = notice;
}

void Connection::close()
{
    drv.reset();
    reopenDue = false;
    transactionOpen = false;
    freshlyInstalled = false;
    freshlyUpgraded = false;
    installedNotice.clear();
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

bool Connection::reopen()
{
    if (beforeReopen)
        beforeReopen();
    // A copy, because open() takes references and overwrites `opened` while still using them.
    const OpenArgs args = *opened;
    try {
        open(args.settings, args.version, args.scripts, args.upgrades);
        reopenDue = false;
        return true;
    } catch (const DbError&) {
        // close() clears `reopenDue`, so the flag is set after it; the next beginTrans() then
        // tries again.
        close();
        reopenDue = true;
        return false;
    }
}

void Connection::reopenIfLocksLost(const DbError& e)
{
    if (e.reason() != Reason::LocksLost || !opened)
        return;
    // True after a failed commit, not after a failed begin. The caller's own rollbackTrans() then
    // finds nothing open and returns.
    if (transactionOpen)
        rollbackTrans();
    // Its journal may hold commits on top of an older state of the file:
    // the driver closes it as it is, and every connection of the process
    // to the file goes before this one opens on fresh locks.
    reopen();
}

void Connection::beginTrans()
{
    if (transactionOpen)
        throw DbError(QStringLiteral("Транзакция уже начата"));
    // The last try to open again failed: one more before the error is told.
    if (reopenDue && !reopen())
        throw DbError(QStringLiteral("Блокировки файла базы данных потеряны; соединение не открылось заново"),
                      Reason::LocksLost);
    try {
        driver().begin();
    } catch (const DbError& e) {
        reopenIfLocksLost(e);
        throw;
    }
    transactionOpen = true;
}

void Connection::commitTrans()
{
    if (!transactionOpen)
        throw DbError(QStringLiteral("Транзакция не начата"));
    // A failed commit leaves the transaction open for the caller's rollback.
    try {
        driver().commit();
    } catch (const DbError& e) {
        reopenIfLocksLost(e);
        throw;
    }
    transactionOpen = false;
    ++committed;
}

void Connection::rollbackTrans()
{
    if (!transactionOpen)
        return;
    // Cleared first, so that a rollback that throws does not make beginTrans() refuse the next
    // transaction.
    transactionOpen = false;
    driver().rollback();
}

} // namespace db
