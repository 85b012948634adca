#include "changewatch.h"

#include "conninfo.h"
#include "dberror.h"
#include "pglink.h"
#include "sqlitefileuse.h"

#include <atomic>
#include <optional>
#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
        // Non-blocking, so that the write in the destructor cannot hang. After a failure both ends
        // stay -1, which poll() ignores and the destructor passes over.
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
        // The flag is set before the byte is written, so a thread woken by the pipe finds it set.
        // Nobody reads the byte, so a later poll() returns at once too. The descriptors are closed
        // after the join, or the thread could poll a number already given to another file.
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
        // Called on the worker's thread. The queued call makes the signal run in the owner's
        // thread, and Qt drops it if the owner is destroyed before its turn comes.
        QMetaObject::invokeMethod(&owner, [w = &owner, revision] { emit w->changed(revision); },
                                  Qt::QueuedConnection);
    }

    // Waits for the socket (or only the time, with none), or until told to
    // stop; true when stopping. `ready`: the socket has something to read.
    bool rest(int socket, short events, int timeoutMs, bool* ready = nullptr)
    {
        // Without a socket one entry is polled, and a timeout of -1 waits without limit. An error
        // or hang-up also sets `revents`, so `ready` is true for a broken connection as well and
        // the next libpq call finds out which it is.
        pollfd fds[2] = {{wake[0], POLLIN, 0}, {socket, events, 0}};
        const int n = poll(fds, socket >= 0 ? 2 : 1, timeoutMs);
        if (ready)
            *ready = n > 0 && socket >= 0 && fds[1].revents != 0;
        // The flag decides, not the result of poll(): a timeout or an interrupted wait gives
        // false, and the caller goes round again.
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
        // Finalised at once, so that no read lock on the file is held between rounds. A statement
        // that failed to prepare is null, which SQLite accepts here.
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

    // The newest revision any committed change can have.
    static constexpr const char* revisionQuery =
        "SELECT pg_snapshot_xmax(pg_current_snapshot())::text::bigint - xidbase - 1 FROM avto_revision";

    // The revision read on the server and told; throws DbError when the
    // connection failed or stopping.
    void readAndReport(PgLink& link)
    {
        QByteArray rev;
        link.run({revisionQuery}, [&rev](PGresult* r) {
            if (PQntuples(r) > 0)
                rev = QByteArray(PQgetvalue(r, 0, 0));
        });
        bool ok = false;
        const qint64 now = rev.toLongLong(&ok);
        report(ok ? now : -1);
    }

    void watchServer()
    {
        std::optional<ConnInfo> words;
        try {
            words = ConnInfo::forRegistry(settings.conninfo);
        } catch (const DbError&) {
            // A string that cannot be read reaches no server; the program's own connection tells why.
        }
        while (!stopping) {
            if (words) {
                try {
                    // Waits on the server give up at once when told to stop (the wake pipe).
                    PgLink link(*words, {}, wake[0]);
                    link.run({"LISTEN avto_revision"}, [](PGresult*) {});
                    // Whatever changed while no one listened is read once now.
                    readAndReport(link);
                    listen(link);
                } catch (const DbError&) {
                    // The server went or cannot be reached now: tried again after a rest.
                }
            }
            if (rest(-1, 0, reconnectMs))
                break;
        }
    }

    // Until the connection breaks (DbError) or stopping. A notice only wakes
    // the watch: any login may send one with any payload, so the revision is
    // read on the server, and at most once a rest however many notices come.
    void listen(PgLink& link)
    {
        while (!stopping) {
            // Notices that came during the last read or rest are a change
            // that read may have missed.
            if (!link.notified()) {
                bool ready = false;
                if (rest(link.socket(), POLLIN, -1, &ready))
                    return;
                if (!ready || !link.notified())
                    continue;
            }
            readAndReport(link);
            if (rest(-1, 0, serverRestMs))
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
    // Joins the thread while the object it reports to still stands.
    worker.reset();
}

} // namespace db
