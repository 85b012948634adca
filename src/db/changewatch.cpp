#include "changewatch.h"

#include "conninfo.h"
#include "dberror.h"
#include "sqlitefileuse.h"

#include <QElapsedTimer>
#include <atomic>
#include <optional>
#include <cstdlib>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace db {

namespace {
// How long a server that cannot be reached rests between two tries.
constexpr int reconnectMs = 500;
} // namespace

struct ChangeWatch::Worker {
    ChangeWatch& owner;
    ConnectionSettings settings;
    std::atomic<bool> stopping{false};
    int wake[2] = {-1, -1};
    std::thread thread;

    Worker(ChangeWatch& watch, const ConnectionSettings& s) : owner(watch), settings(s)
    {
        if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
            wake[0] = wake[1] = -1;
        thread = std::thread([this] {
            if (settings.backend == ConnectionSettings::Backend::Sqlite)
                watchFile();
            else
                watchServer();
        });
    }

    ~Worker()
    {
        stopping = true;
        if (wake[1] >= 0)
            (void)!write(wake[1], "x", 1);
        thread.join();
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }

    void report(qint64 revision)
    {
        QMetaObject::invokeMethod(&owner, [w = &owner, revision] { emit w->changed(revision); },
                                  Qt::QueuedConnection);
    }

    // Waits for the socket (or only the time, with none), or until told to
    // stop; true when stopping. `ready`: the socket has something to read.
    bool rest(int socket, short events, int timeoutMs, bool* ready = nullptr)
    {
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {socket, events, 0}};
        const int n = poll(fds, socket >= 0 ? 2 : 1, timeoutMs);
        if (ready)
            *ready = n > 0 && socket >= 0 && fds[1].revents != 0;
        return stopping;
    }

    // ---- a file

    // The first column of a statement's first row; -1 when the file could
    // not be asked now (a writer holds it).
    static qint64 fileScalar(sqlite3* db, const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        qint64 value = -1;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return value;
    }

    void tellLocksLost(bool lost)
    {
        QMetaObject::invokeMethod(&owner, [w = &owner, lost] { emit w->locksLost(lost); }, Qt::QueuedConnection);
    }

    // Whether the file's journal is no longer the one the program opened, as
    // its own connection checks before each commit.
    bool journalLost(const FileId& file) const
    {
        if (SqliteFileUse::lost(file))
            return true;
        const std::optional<SqliteJournal> journal = SqliteFileUse::journal(file);
        if (!journal || journal->loss(settings.sqlitePath).isEmpty())
            return false;
        SqliteFileUse::markLost(file);
        return true;
    }

    void watchFile()
    {
        // Through SQLite only, which shares the process's locks on the file
        // among its connections. Counted among them, so that after lost
        // locks it closes with the others and opens again only on fresh ones.
        sqlite3* db = nullptr;
        std::optional<SqliteFileUse> use;
        const QByteArray path = settings.sqlitePath.toUtf8();
        qint64 seen = -1;
        bool reported = false;
        bool toldLost = false;
        while (!stopping) {
            if (!db) {
                try {
                    if (const std::optional<FileId> there = fileAt(settings.sqlitePath))
                        use.emplace(*there, SqliteFileUse::Opener::Reader);
                } catch (const DbError&) {
                    use.reset();
                }
                if (use && sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
                               != SQLITE_OK) {
                    sqlite3_close(db);
                    db = nullptr;
                }
                if (db) {
                    sqlite3_busy_timeout(db, 100);
                } else {
                    use.reset();
                }
            }
            if (db && journalLost(use->file())) {
                // Closed as it is, the stale locks let go with the others.
                sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                sqlite3_close(db);
                db = nullptr;
                use.reset();
                if (!std::exchange(toldLost, true))
                    tellLocksLost(true);
            } else if (db) {
                if (std::exchange(toldLost, false))
                    tellLocksLost(false);
                const qint64 version = fileScalar(db, "PRAGMA data_version");
                if (version >= 0 && (version != seen || !reported)) {
                    const qint64 rev = fileScalar(db, "SELECT rev FROM avto_revision");
                    seen = version;
                    reported = true;
                    report(rev);
                }
            }
            if (rest(-1, 0, fileIntervalMs))
                break;
        }
        if (db && journalLost(use->file()))
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
    }

    // ---- a server

    std::vector<QByteArray> serverWords() const
    {
        ConnInfo info;
        try {
            info = ConnInfo::parse(settings.conninfo);
        } catch (const DbError&) {
            return {};
        }
        std::vector<QByteArray> words;
        bool hasDbname = false, hasTimeout = false;
        for (std::size_t i = 0; i < info.keys.size(); ++i) {
            if (info.keys[i] == "client_encoding")
                continue;
            hasDbname = hasDbname || info.keys[i] == "dbname";
            hasTimeout = hasTimeout || info.keys[i] == "connect_timeout";
            words.push_back(info.keys[i]);
            words.push_back(info.values[i]);
        }
        if (!hasDbname)
            words.insert(words.end(), {"dbname", "Avto"});
        if (!hasTimeout)
            words.insert(words.end(), {"connect_timeout", "10"});
        words.insert(words.end(), {"client_encoding", "UTF8", "fallback_application_name", "avto"});
        return words;
    }

    // Connected, or null when the server cannot be reached now or stopping.
    PGconn* connectServer(const std::vector<QByteArray>& words)
    {
        std::vector<const char*> k, v;
        for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
            k.push_back(words[i].constData());
            v.push_back(words[i + 1].constData());
        }
        k.push_back(nullptr);
        v.push_back(nullptr);
        PGconn* c = PQconnectStartParams(k.data(), v.data(), 0);
        PostgresPollingStatusType state = PGRES_POLLING_WRITING;
        QElapsedTimer clock;
        clock.start();
        while (c && PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
            bool ready = false;
            if (rest(PQsocket(c), state == PGRES_POLLING_WRITING ? POLLOUT : POLLIN, 1000, &ready)
                || (!ready && clock.elapsed() > 10000))
                break;
            if (ready)
                state = PQconnectPoll(c);
        }
        if (c && state == PGRES_POLLING_OK && PQstatus(c) == CONNECTION_OK) {
            PQsetnonblocking(c, 1);
            return c;
        }
        PQfinish(c);
        return nullptr;
    }

    // Runs one statement without blocking on the server; the first value of
    // its last result, or nothing when it failed, the server went or stopping.
    std::optional<QByteArray> run(PGconn* c, const char* sql)
    {
        if (!PQsendQuery(c, sql))
            return std::nullopt;
        while (PQflush(c) == 1)
            if (rest(PQsocket(c), POLLOUT, 1000))
                return std::nullopt;
        std::optional<QByteArray> value = QByteArray();
        for (;;) {
            while (PQisBusy(c)) {
                bool ready = false;
                if (rest(PQsocket(c), POLLIN, 1000, &ready))
                    return std::nullopt;
                if (ready && !PQconsumeInput(c))
                    return std::nullopt;
            }
            PGresult* r = PQgetResult(c);
            if (!r)
                return value;
            const ExecStatusType status = PQresultStatus(r);
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
                value.reset();
            else if (value && PQntuples(r) > 0)
                value = QByteArray(PQgetvalue(r, 0, 0));
            PQclear(r);
        }
    }

    // The newest revision any committed change can have.
    static constexpr const char* revisionQuery =
        "SELECT pg_snapshot_xmax(pg_current_snapshot())::text::bigint - xidbase - 1 FROM avto_revision";

    // The revision read on the server and told; false when the connection failed.
    bool readAndReport(PGconn* c)
    {
        const std::optional<QByteArray> rev = run(c, revisionQuery);
        if (!rev)
            return false;
        bool ok = false;
        const qint64 now = rev->toLongLong(&ok);
        report(ok ? now : -1);
        return true;
    }

    void watchServer()
    {
        const std::vector<QByteArray> words = serverWords();
        while (!stopping) {
            PGconn* c = words.empty() ? nullptr : connectServer(words);
            // Whatever changed while no one listened is read once now.
            if (c && run(c, "LISTEN avto_revision") && readAndReport(c))
                listen(c);
            PQfinish(c);
            if (rest(-1, 0, reconnectMs))
                break;
        }
    }

    // Takes every notice that has come; true when there was one.
    static bool drain(PGconn* c)
    {
        bool any = false;
        while (PGnotify* n = PQnotifies(c)) {
            any = true;
            PQfreemem(n);
        }
        return any;
    }

    // Until the connection breaks or stopping. A notice only wakes the watch:
    // any login may send one with any payload, so the revision is read on
    // the server, and at most once a rest however many notices come.
    void listen(PGconn* c)
    {
        while (!stopping) {
            // Notices that came during the last read or rest are a change
            // that read may have missed.
            if (!drain(c)) {
                bool ready = false;
                if (rest(PQsocket(c), POLLIN, -1, &ready))
                    return;
                if (!ready)
                    continue;
                if (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK)
                    return;
                if (!drain(c))
                    continue;
            }
            if (!readAndReport(c) || rest(-1, 0, serverRestMs))
                return;
            if (!PQconsumeInput(c) || PQstatus(c) != CONNECTION_OK)
                return;
        }
    }
};

ChangeWatch::ChangeWatch(const ConnectionSettings& settings, QObject* parent)
    : QObject(parent), worker(std::make_unique<Worker>(*this, settings))
{
}

ChangeWatch::~ChangeWatch()
{
    worker.reset();
}

} // namespace db
