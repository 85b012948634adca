#pragma once

#include "conninfo.h"
#include "dberror.h"
#include "driver.h"

#include <QElapsedTimer>
#include <functional>
#include <map>
#include <span>

struct pg_conn;
struct pg_result;

namespace db {

// One statement as it goes to the server: its text, and its parameters as
// text (null for SQL NULL) when it has any. `rowByRow` asks for single-row mode.
struct PgStatement {
    PgStatement(const char* text) : sql(text) {}
    PgStatement(const char* text, std::span<const char* const> values, bool singleRows)
        : sql(text), params(values), withParams(true), rowByRow(singleRows)
    {
    }
    const char* sql;
    std::span<const char* const> params;
    bool withParams = false;
    bool rowByRow = false;
};

// The connection to the server, and the one place that waits on it. Nothing
// here blocks on the socket: connecting and every statement poll it a few
// tens of milliseconds at a time and call the wait hook between, so a hung
// server can be given up on. A connection found broken is made again, with
// the same settings, only when the caller says no transaction is open.
class PgLink {
public:
    // Connects, waiting through `hook` from the first step; throws DbError.
    // Once `stopDescriptor` (a pipe's end, say) is readable, every wait
    // gives up at once, the connection with it (Reason::Cancelled): for a
    // thread of its own that is told to stop.
    PgLink(ConnInfo settings, WaitHook hook, int stopDescriptor = -1);
    ~PgLink();
    PgLink(const PgLink&) = delete;
    PgLink& operator=(const PgLink&) = delete;

    void setWaitHook(const WaitHook& hook) { waitHook = hook; }
    const WaitHook& hook() const { return waitHook; }

    // Before a statement that no open transaction depends on: a connection
    // that the server closed meanwhile is made again. Throws DbError.
    void recover();
    // False once the connection is known to be broken or was given up.
    bool alive() const;
    bool inTransactionBlock() const;
    // Drops the connection; the server rolls back whatever it held.
    void drop();

    // Sends a statement and hands each result to `each` as it comes (each
    // row in single-row mode), then throws DbError for the first failure.
    using ResultSink = std::function<void(pg_result*)>;
    void run(const PgStatement& statement, const ResultSink& each);

    // For a session that listens: whether notices came since it was asked
    // last, having taken in what the socket holds; they are let go, their
    // payloads unread. Never waits; throws DbError once the connection broke.
    bool notified();
    // The socket to wait on for what the server sends unasked; -1 with no connection.
    int socket() const;
    // Where the connection went, as libpq says (the host of several that it
    // reached; a folder for a local socket); empty with no connection.
    Whereabouts whereabouts() const;

    // Texts' length limits by "table.constraint", for the refusals of a check.
    void setLengthLimits(std::map<QByteArray, int> limits);

    // A failure's text made safe to show: no part of the password in it.
    QString scrub(const QString& text) const { return settings.scrub(text); }
    [[noreturn]] void lost() const;

private:
    void connect();
    // Waits until the socket is ready or a hook tick passes; false on a tick.
    bool awaitSocket(bool forWrite, int timeoutMs);
    void awaitInput(std::int64_t rows);
    void flush(std::int64_t rows);
    // Calls the hook once a tick has passed; false when it asks to cancel.
    bool tick(std::int64_t rows);
    // Between waits of a statement: calls the hook and, once it asks, has
    // the server cancel the statement; one that does not end soon after is
    // given up with its connection.
    void watch(std::int64_t rows);
    DbError refusal(const pg_result* result) const;

    ConnInfo settings;
    pg_conn* conn = nullptr;
    WaitHook waitHook;
    int stopDescriptor;
    QElapsedTimer sinceTick;
    bool hookCalled = false;
    bool running = false;
    bool cancelAsked = false;
    QElapsedTimer sinceCancel;
    int connectTimeoutSeconds = 10;
    std::map<QByteArray, int> lengthLimits;
};

} // namespace db
