/*
 * Finds or ends the program's connections on the PostgreSQL test server, and stops a server
 * process or locks a table for a while. Each fault object shares a mutex, a condition variable and
 * the flag `over` with a thread, which StoppedBackend starts only when given a time limit. The
 * thread waits for the flag or the limit; the destructor sets the flag, wakes the thread and joins
 * it before the shared state is freed.
 */
#include "serverfaults.h"

#include "testdb.h"

#include <libpq-fe.h>

#include <QFile>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

QString programBackends(TestDb& t)
{
    return t.scalar("SELECT coalesce(string_agg(pid::text, ','), '') FROM pg_stat_activity "
                    "WHERE datname = current_database() AND application_name = 'avto'");
}

void terminateProgram(TestDb& t)
{
    // The second argument makes the server wait up to 10000 ms for each backend to be gone, not
    // merely signalled.
    t.scalar("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
             "WHERE datname = current_database() AND application_name = 'avto'");
}

pid_t serverProcess()
{
    QFile file(qEnvironmentVariable("AVTO_TEST_PG_DATA") + QStringLiteral("/postmaster.pid"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(file.readLine().trimmed().toInt());
}

struct StoppedBackend::Watchdog {
    std::mutex lock;
    std::condition_variable ended;
    bool over = false;
    std::thread thread;
};

StoppedBackend::StoppedBackend(pid_t backend, int atMostMs) : pid(backend)
{
    // A process of its own waits for this one to end and lets the backend go
    // on: a test stopped by a sanitizer's finding must not leave the server
    // stopped for every test after it.
    const std::string me = std::to_string(::getpid()), stopped = std::to_string(pid);
    // Its parent gone, it belongs to another (a dead parent may stay a zombie).
    const char* argv[] = {"sh", "-c",
                          "while [ \"$(cut -d' ' -f4 /proc/$$/stat)\" = \"$1\" ]; do sleep 0.2; done; kill -CONT \"$2\"",
                          "sh", me.c_str(), stopped.c_str(), nullptr};
    // Spawned before the stop, so that the guard is already there when the backend halts. After a
    // failed spawn `guard` is 0, which the destructor must skip: kill() with 0 signals the
    // caller's own process group.
    if (::posix_spawn(&guard, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        guard = 0;
    ::kill(pid, SIGSTOP);
    if (atMostMs <= 0)
        return;
    watchdog = std::make_unique<Watchdog>();
    watchdog->thread = std::thread([w = watchdog.get(), backend, atMostMs] {
        std::unique_lock<std::mutex> hold(w->lock);
        // The predicate covers a spurious wake and an `over` set before the wait began; only a
        // real timeout sends SIGCONT from here.
        if (!w->ended.wait_for(hold, std::chrono::milliseconds(atMostMs), [w] { return w->over; }))
            ::kill(backend, SIGCONT);
    });
}

StoppedBackend::~StoppedBackend()
{
    if (watchdog) {
        {
            std::lock_guard<std::mutex> hold(watchdog->lock);
            watchdog->over = true;
        }
        watchdog->ended.notify_all();
        watchdog->thread.join();
    }
    ::kill(pid, SIGCONT);
    if (guard > 0) {
        ::kill(guard, SIGKILL);
        ::waitpid(guard, nullptr, 0);
    }
}

struct LockedTable::Holder {
    std::mutex lock;
    std::condition_variable ended;
    bool over = false;
    bool taken = false;
    std::thread thread;
};

LockedTable::LockedTable(TestDb& t, const QString& table, int atMostMs) : holder(std::make_unique<Holder>())
{
    const QByteArray conninfo = t.settings().conninfo;
    const QByteArray sql = "BEGIN; LOCK TABLE \"" + table.toUtf8() + "\" IN ACCESS EXCLUSIVE MODE";
    holder->thread = std::thread([h = holder.get(), conninfo, sql, atMostMs] {
        PGconn* session = PQconnectdb(conninfo.constData());
        PGresult* r = PQexec(session, sql.constData());
        // PQexec stops at the first failing statement and returns the last result, so success here
        // means that LOCK TABLE itself went through.
        const bool locked = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        std::unique_lock<std::mutex> hold(h->lock);
        // Set even when the lock failed, because the constructor waits for it without a time
        // limit.
        h->taken = true;
        h->ended.notify_all();
        // Waiting releases the mutex, which lets the constructor return and the destructor set
        // `over`.
        if (locked)
            h->ended.wait_for(hold, std::chrono::milliseconds(atMostMs), [h] { return h->over; });
        PQclear(PQexec(session, "ROLLBACK"));
        PQfinish(session);
    });
    std::unique_lock<std::mutex> hold(holder->lock);
    holder->ended.wait(hold, [this] { return holder->taken; });
}

LockedTable::~LockedTable()
{
    {
        std::lock_guard<std::mutex> hold(holder->lock);
        holder->over = true;
    }
    holder->ended.notify_all();
    holder->thread.join();
}
