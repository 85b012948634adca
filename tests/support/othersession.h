#pragma once

#include <QByteArray>
#include <QString>
#include <libpq-fe.h>
#include <optional>

// A session of another program on the server, outside the layer: it holds
// locks and transactions open for as long as a test needs.
class OtherSession {
public:
    explicit OtherSession(const QByteArray& conninfo) : conn(PQconnectdb(conninfo.constData())) {}
    ~OtherSession() { PQfinish(conn); }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;
    // Null when the statement ran; the server's text otherwise.
    std::optional<QString> run(const QByteArray& sql)
    {
        PGresult* r = PQexec(conn, sql.constData());
        const ExecStatusType st = PQresultStatus(r);
        std::optional<QString> failure;
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            failure = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return failure;
    }
    bool connected() const { return PQstatus(conn) == CONNECTION_OK; }

private:
    PGconn* conn;
};
