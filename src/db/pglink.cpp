#include "pglink.h"

#include "pgerror.h"

#include <optional>
#include <libpq-fe.h>
#include <poll.h>
#include <thread>

namespace db {

namespace {

// How often a wait looks up from the socket to call the hook.
constexpr int tickMs = 30;
// How long a cancelled statement may take to end before its connection is given up.
constexpr int cancelGraceMs = 2000;

DbError cancelled()
{
    return DbError(QStringLiteral("Команда отменена пользователем"), Reason::Cancelled);
}

// Marks the link busy for one statement and tells the hook when the wait is over.
class RunScope {
public:
    RunScope(bool& running, bool& hookCalled, const WaitHook& hook)
        : running(running), hookCalled(hookCalled), hook(hook)
    {
        running = true;
        hookCalled = false;
    }
    ~RunScope()
    {
        running = false;
        if (hookCalled && hook.finished)
            hook.finished();
    }

private:
    bool& running;
    bool& hookCalled;
    const WaitHook& hook;
};

} // namespace

PgLink::PgLink(ConnInfo info, WaitHook hook, int stop)
    : settings(std::move(info)), waitHook(std::move(hook)), stopDescriptor(stop)
{
    bool ok = false;
    const int given = settings.value("connect_timeout").toInt(&ok);
    if (ok && given > 0)
        connectTimeoutSeconds = given;
    connect();
}

PgLink::~PgLink()
{
    drop();
}

bool PgLink::alive() const
{
    return conn && PQstatus(conn) == CONNECTION_OK;
}

bool PgLink::inTransactionBlock() const
{
    return alive() && PQtransactionStatus(conn) != PQTRANS_IDLE;
}

void PgLink::drop()
{
    PQfinish(conn);
    conn = nullptr;
}

void PgLink::lost() const
{
    const QString cause = conn ? QString::fromUtf8(PQerrorMessage(conn)).trimmed() : QString();
    throw DbError(scrub(cause.isEmpty() ? QStringLiteral("Соединение с сервером потеряно") : cause),
                  Reason::NoConnection);
}

bool PgLink::awaitSocket(bool forWrite, int timeoutMs)
{
    pollfd p[2] = {{PQsocket(conn), short(forWrite ? POLLOUT | POLLIN : POLLIN), 0}, {stopDescriptor, POLLIN, 0}};
    if (p[0].fd < 0)
        return true;   // libpq finds out what is wrong on its next call
    const int n = ::poll(p, stopDescriptor >= 0 ? 2 : 1, timeoutMs);
    if (n > 0 && p[1].revents != 0) {
        drop();
        throw cancelled();
    }
    return n > 0;
}

int PgLink::socket() const
{
    return conn ? PQsocket(conn) : -1;
}

Whereabouts PgLink::whereabouts() const
{
    Whereabouts where;
    if (!conn)
        return where;
    auto text = [](const char* value) { return value ? QString::fromUtf8(value) : QString(); };
    where.host = text(PQhost(conn));
    where.port = text(PQport(conn));
    where.database = text(PQdb(conn));
    where.login = text(PQuser(conn));
    return where;
}

bool PgLink::notified()
{
    if (!alive() || !PQconsumeInput(conn) || !alive())
        lost();
    bool any = false;
    while (PGnotify* n = PQnotifies(conn)) {
        any = true;
        PQfreemem(n);
    }
    return any;
}

bool PgLink::tick(std::int64_t rows)
{
    if (sinceTick.elapsed() < tickMs)
        return true;
    sinceTick.restart();
    if (!waitHook)
        return true;
    hookCalled = true;
    return waitHook.poll(rows);
}

void PgLink::connect()
{
    std::vector<const char*> k, v;
    for (std::size_t i = 0; i < settings.keys.size(); ++i) {
        k.push_back(settings.keys[i].constData());
        v.push_back(settings.values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    {
        RunScope scope(running, hookCalled, waitHook);
        sinceTick.start();
        QElapsedTimer clock;
        clock.start();
        conn = PQconnectStartParams(k.data(), v.data(), 0);
        // libpq leaves the connect timeout to whoever polls: it is kept here.
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        while (conn && PQstatus(conn) != CONNECTION_BAD && state != PGRES_POLLING_OK
               && state != PGRES_POLLING_FAILED) {
            while (!awaitSocket(state == PGRES_POLLING_WRITING, tickMs)) {
                if (clock.elapsed() >= connectTimeoutSeconds * 1000) {
                    drop();
                    throw DbError(QStringLiteral("Сервер базы данных не ответил за %1 с").arg(connectTimeoutSeconds),
                                  Reason::TimedOut);
                }
                if (!tick(0)) {
                    drop();
                    throw DbError(QStringLiteral("Соединение с сервером отменено"), Reason::Cancelled);
                }
            }
            state = PQconnectPoll(conn);
        }
    }
    if (!alive()) {
        const QString cause = conn ? scrub(QString::fromUtf8(PQerrorMessage(conn)).trimmed()) : QString();
        const QString user = conn && PQuser(conn) ? QString::fromUtf8(PQuser(conn)) : QString();
        drop();
        // The registry lets only its roles connect; the server's words for it
        // name the right in every language ("... CONNECT privilege").
        if (cause.contains(QLatin1String("CONNECT")))
            throw DbError(QStringLiteral("Пользователю %1 не даны права на эту базу данных: его нужно включить в одну "
                                         "из ролей avto_reader, avto_clerk или avto_supervisor (%2)")
                              .arg(user, cause),
                          Reason::NoRight);
        throw DbError(QStringLiteral("Не удалось соединиться с базой данных: %1").arg(cause), Reason::NoConnection);
    }
    // A long statement must not block on a full socket either.
    PQsetnonblocking(conn, 1);
    run({"SET DateStyle = ISO, YMD"}, [](PGresult*) {});
}

void PgLink::recover()
{
    if (running)
        throw DbError(QStringLiteral("Соединение занято другой командой"), Reason::Busy);
    // A server that ended the connection while it was idle has said so on the socket.
    for (int i = 0; i < 4 && alive() && awaitSocket(false, 0); ++i)
        if (!PQconsumeInput(conn))
            break;
    if (!alive()) {
        drop();
        connect();
    }
}

void PgLink::flush(std::int64_t rows)
{
    for (;;) {
        const int state = PQflush(conn);
        if (state == 0)
            return;
        if (state < 0)
            lost();
        if (awaitSocket(true, tickMs) && !PQconsumeInput(conn))
            lost();
        watch(rows);
    }
}

void PgLink::awaitInput(std::int64_t rows)
{
    if (awaitSocket(false, tickMs) && !PQconsumeInput(conn))
        lost();
    watch(rows);
}

void PgLink::watch(std::int64_t rows)
{
    if (cancelAsked) {
        // A server that answers ends the statement at once; one that does not
        // is left behind, and it rolls back what it held once it notices.
        if (sinceCancel.elapsed() >= cancelGraceMs) {
            drop();
            throw cancelled();
        }
        if (waitHook.cancelling && sinceTick.elapsed() >= tickMs) {
            sinceTick.restart();
            waitHook.cancelling();
        }
        return;
    }
    if (tick(rows))
        return;
    cancelAsked = true;
    sinceCancel.start();
    // PQcancel waits for the server to take the request, for ever when the
    // whole server is stopped: it is sent from a thread of its own, and the
    // statement is given up after the grace time whether or not it arrived.
    if (PGcancel* request = PQgetCancel(conn))
        std::thread([request] {
            char error[256];
            PQcancel(request, error, sizeof error);
            PQfreeCancel(request);
        }).detach();
}

void PgLink::setLengthLimits(std::map<QByteArray, int> limits)
{
    lengthLimits = std::move(limits);
}

DbError PgLink::refusal(const PGresult* r) const
{
    const QString text = scrub(QString::fromUtf8(PQresultErrorMessage(r)).trimmed());
    Reason reason = reasonOfSqlState(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    int limit = 0;
    if (reason == Reason::TooLong) {
        // Only a check of a text's length says how long it may be.
        const char* table = PQresultErrorField(r, PG_DIAG_TABLE_NAME);
        const char* constraint = PQresultErrorField(r, PG_DIAG_CONSTRAINT_NAME);
        const auto found = lengthLimits.find(QByteArray(table ? table : "") + '.' + (constraint ? constraint : ""));
        if (found == lengthLimits.end())
            reason = Reason::Other;
        else
            limit = found->second;
    }
    return DbError(text, reason, limit);
}

void PgLink::run(const PgStatement& statement, const ResultSink& each)
{
    if (running)
        throw DbError(QStringLiteral("Соединение занято другой командой"), Reason::Busy);
    if (!alive())
        lost();
    RunScope scope(running, hookCalled, waitHook);
    sinceTick.start();
    cancelAsked = false;
    const int sent = statement.withParams
        ? PQsendQueryParams(conn, statement.sql, int(statement.params.size()), nullptr, statement.params.data(),
                            nullptr, nullptr, 0)
        : PQsendQuery(conn, statement.sql);
    if (!sent)
        lost();
    // Refused, the rows would come as one whole result; the results are
    // still taken off the connection before the refusal is thrown.
    std::optional<DbError> failure;
    if (statement.rowByRow && !PQsetSingleRowMode(conn))
        failure = DbError(QStringLiteral("Не удалось читать результат построчно"));
    flush(0);

    std::exception_ptr sinkFailure;
    std::int64_t rows = 0;
    for (;;) {
        while (PQisBusy(conn))
            awaitInput(rows);
        PGresult* r = PQgetResult(conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE || status == PGRES_NONFATAL_ERROR) {
            if (!failure)
                failure = refusal(r);
        } else if (!failure && !sinkFailure) {
            try {
                each(r);
            } catch (...) {
                sinkFailure = std::current_exception();
            }
        }
        PQclear(r);
        if (status == PGRES_SINGLE_TUPLE)
            watch(++rows);
    }
    if (!alive() && (!failure || failure->reason() != Reason::NoConnection))
        lost();
    if (failure)
        throw *failure;
    if (sinkFailure)
        std::rethrow_exception(sinkFailure);
    // Finished before the cancel arrived: inside a transaction it is still
    // cancelled, as its rollback undoes it; a commit that went through stands.
    if (cancelAsked && PQtransactionStatus(conn) == PQTRANS_INTRANS)
        throw cancelled();
}

} // namespace db
