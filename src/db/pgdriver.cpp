#include "pgdriver.h"

#include "conninfo.h"
#include "dberror.h"
#include "pglink.h"

#include <QElapsedTimer>
#include <libpq-fe.h>
#include <map>
#include <memory>

namespace db {

namespace {

// A lock that two programs installing the contract at once both take, so
// that the second waits and then finds it installed ("avto" in ASCII). Any
// login that may connect can take it too and keep it: the wait is tried
// again and again up to a bound, never left to the server.
constexpr const char* installLock = "SELECT pg_try_advisory_xact_lock(1635151983)::text";
constexpr const char* installLockPause = "SELECT pg_sleep(0.1)";
// Who holds it, as far as this login may see (a bigint key is kept as
// classid, its high half, and objid).
constexpr const char* installLockHolder =
    "SELECT l.pid::text, coalesce(a.usename::text, ''), coalesce(a.application_name, '') "
    "FROM pg_locks l LEFT JOIN pg_stat_activity a ON a.pid = l.pid "
    "WHERE l.locktype = 'advisory' AND l.granted AND l.classid = 0 AND l.objid = 1635151983 AND l.objsubid = 1 "
    "AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) AND l.pid <> pg_backend_pid() "
    "LIMIT 1";

// Schemas that belong to the server, not to anyone's objects.
#define AVTO_USER_SCHEMA(n) "(" n ".nspname NOT IN ('pg_catalog', 'information_schema') AND " n ".nspname NOT LIKE 'pg\\_%')"

// Where the contract stands: its marker, and, only where it is missing, how
// many objects of anyone's live in any schema of the database, not only in
// ours (counting them is most of the query's time on a fresh connection).
constexpr const char* contractQuery =
    "SELECT to_regclass('avto_contract') IS NOT NULL, CASE WHEN to_regclass('avto_contract') IS NULL THEN "
    "(SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace WHERE " AVTO_USER_SCHEMA("n") ") + "
    "(SELECT count(*) FROM pg_namespace n WHERE " AVTO_USER_SCHEMA("n") " AND n.nspname <> 'public') END, "
    "current_schema() IS NOT NULL";
#undef AVTO_USER_SCHEMA

// Each length check of the contract's tables, with the size it allows. The
// check's text is read under its table's lock: one that another session
// holds (an administrator's ALTER TABLE) makes the query give up at once.
constexpr const char* lengthChecksQuery =
    "SET LOCAL lock_timeout = 100; "
    "SELECT cl.relname, c.conname, substring(pg_get_constraintdef(c.oid) from 'char_length\\(.*\\) <= (\\d+)') "
    "FROM pg_constraint c JOIN pg_class cl ON cl.oid = c.conrelid "
    "WHERE c.contype = 'c' AND c.connamespace = (SELECT oid FROM pg_namespace WHERE nspname = current_schema())";

} // namespace

QByteArray PgDriver::argumentName(const QByteArray& parameter)
{
    QByteArray name = parameter.startsWith('@') ? parameter.mid(1) : parameter;
    return "p_" + name.toLower();
}

PgDriver::PgDriver(const QByteArray& conninfo, const WaitHook& hook, int lockTimeoutMs)
    : setting(conninfo), lockWait(lockTimeoutMs)
{
    link = std::make_unique<PgLink>(ConnInfo::forRegistry(conninfo), hook);
}

PgDriver::~PgDriver() = default;

void PgDriver::setWaitHook(const WaitHook& hook)
{
    link->setWaitHook(hook);
}

Whereabouts PgDriver::whereabouts() const
{
    return link->whereabouts();
}

void PgDriver::prepare()
{
    if (!transactionOpen)
        link->recover();
    else if (!link->alive())
        link->lost();   // the transaction went with the connection
}

void PgDriver::command(const char* sql, const char* expectedStatus)
{
    QByteArray status;
    link->run({sql}, [&status](PGresult* r) { status = PQcmdStatus(r); });
    // COMMIT of a transaction that failed answers ROLLBACK without an error.
    if (expectedStatus && status != expectedStatus)
        throw DbError(QStringLiteral("Транзакция отменена сервером (%1)").arg(QString::fromLatin1(status)));
}

std::vector<std::vector<QByteArray>> PgDriver::fetch(const char* sql)
{
    std::vector<std::vector<QByteArray>> rows;
    link->run({sql}, [&rows](PGresult* r) {
        for (int row = 0; row < PQntuples(r); ++row) {
            auto& cells = rows.emplace_back();
            for (int c = 0; c < PQnfields(r); ++c)
                cells.emplace_back(PQgetvalue(r, row, c), PQgetlength(r, row, c));
        }
    });
    return rows;
}

void PgDriver::begin()
{
    prepare();
    if (limitsPending)
        readLengthLimits();
    command("BEGIN");
    transactionOpen = true;
}

void PgDriver::commit()
{
    prepare();
    command("COMMIT", "COMMIT");
    transactionOpen = false;
}

void PgDriver::rollback()
{
    transactionOpen = false;
    if (!link->inTransactionBlock())
        return;
    try {
        command("ROLLBACK");
    } catch (const DbError& e) {
        // The server rolls back by itself once the connection is gone.
        if (e.reason() != Reason::NoConnection && e.reason() != Reason::Cancelled)
            throw;
        link->drop();
    }
}

Driver::ReaderFactory PgDriver::reader() const
{
    return [conninfo = setting, wait = readLockWaitMs](const WaitHook& hook) -> std::unique_ptr<Driver> {
        auto reader = std::make_unique<PgDriver>(conninfo, hook);
        reader->setLockWait(wait);
        return reader;
    };
}

ContractInfo PgDriver::contract()
{
    prepare();
    ContractInfo info;
    const auto marker = fetch(contractQuery);
    if (marker.size() != 1 || marker[0].size() != 3)
        throw DbError(QStringLiteral("Не удалось узнать, что хранит база данных"));
    if (marker[0][2] != "t")
        throw DbError(QStringLiteral("Схема для объектов программы не найдена"));
    if (marker[0][0] != "t") {
        info.state = marker[0][1].toLongLong() == 0 ? ContractState::Empty : ContractState::Foreign;
        return info;
    }
    std::vector<std::vector<QByteArray>> version;
    try {
        version = fetch("SELECT max(version) FROM avto_contract");
    } catch (const DbError& e) {
        // A login in none of the roles may read nothing of the registry.
        if (e.reason() != Reason::NoRight)
            throw;
        const auto user = fetch("SELECT current_user");
        throw DbError(QStringLiteral("Пользователю %1 не даны права на эту базу данных: его нужно включить в одну "
                                     "из ролей avto_reader, avto_clerk или avto_supervisor")
                          .arg(user.empty() || user[0].empty() ? QString() : QString::fromUtf8(user[0][0])),
                      Reason::NoRight);
    }
    info.state = ContractState::Installed;
    info.version = version.empty() || version[0].empty() ? 0 : version[0][0].toInt();
    return info;
}

void PgDriver::ready()
{
    // Only a write's refusal needs the limits: read before the first one.
    limitsPending = true;
}

void PgDriver::readLengthLimits()
{
    std::map<QByteArray, int> limits;
    try {
        for (const auto& row : fetch(lengthChecksQuery))
            if (row.size() == 3 && !row[2].isEmpty())
                limits[row[0] + '.' + row[1]] = row[2].toInt();
    } catch (const DbError& e) {
        // A table another session holds locked must not hold up the start:
        // only writes need the limits, and the next one tries again.
        if (e.reason() != Reason::Busy)
            throw;
        limitsPending = true;
        return;
    }
    limitsPending = false;
    link->setLengthLimits(std::move(limits));
}

void PgDriver::runScript(const QByteArray& script)
{
    command(script.constData());
}

void PgDriver::refuseUpgradeIfReadOnly()
{
    prepare();
    const auto owner = fetch("SELECT pg_has_role(current_user, c.relowner, 'USAGE')::text, pg_get_userbyid(c.relowner), "
                             "current_user FROM pg_class c WHERE c.oid = to_regclass('avto_contract')");
    if (owner.size() != 1 || owner[0].size() != 3)
        throw DbError(QStringLiteral("Не удалось узнать владельца базы данных"));
    if (owner[0][0] != "true")
        throw DbError(QStringLiteral("Обновить базу данных может только её владелец %1, а соединение открыто "
                                     "пользователем %2")
                          .arg(QString::fromUtf8(owner[0][1]), QString::fromUtf8(owner[0][2])),
                      Reason::NoRight);
}

void PgDriver::lockForInstall()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const auto taken = fetch(installLock);
        if (taken.size() == 1 && taken[0].size() == 1 && taken[0][0] == "true")
            return;
        if (waited.elapsed() >= lockWait)
            break;
        command(installLockPause);
    }
    const auto holder = fetch(installLockHolder);
    QString who;
    if (holder.size() == 1 && holder[0].size() == 3) {
        who = QStringLiteral("процесс сервера %1").arg(QString::fromUtf8(holder[0][0]));
        if (!holder[0][1].isEmpty())
            who += QStringLiteral(", пользователь %1").arg(QString::fromUtf8(holder[0][1]));
        if (!holder[0][2].isEmpty())
            who += QStringLiteral(", программа «%1»").arg(QString::fromUtf8(holder[0][2]));
    } else {
        who = QStringLiteral("сеанс, который этому пользователю не виден");
    }
    throw DbError(QStringLiteral("Другой сеанс (%1) держит блокировку установки базы данных дольше %2 с; "
                                 "установка и обновление не начаты")
                      .arg(who)
                      .arg(lockWait / 1000.0, 0, 'g', 3),
                  Reason::Busy);
}

// The procedures run with the rights of the registry's owner, the login that installed it.
QString PgDriver::installNotice()
{
    const auto owner = fetch("SELECT r.rolsuper::text, r.rolname FROM pg_class c JOIN pg_roles r ON r.oid = c.relowner "
                             "WHERE c.oid = to_regclass('avto_contract')");
    if (owner.size() != 1 || owner[0].size() != 2 || owner[0][0] != "true")
        return {};
    return QStringLiteral("Реестр установлен от имени суперпользователя %1: его процедуры выполняются с правами "
                          "суперпользователя. Установите реестр от имени обычного владельца (см. README).")
        .arg(QString::fromUtf8(owner[0][1]));
}

} // namespace db
