#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The helper avto_dbpeer: the program's data layer in a second process, on
// the same registry, driven one command at a time (see dbpeer.cpp).
class Peer {
public:
    explicit Peer(const QString& registry);
    ~Peer();

    // Sends one command and waits for its answer line; empty when none came.
    QString ask(const QString& command, int timeoutMs = 30000);
    // The next line the peer prints, waiting up to timeoutMs; empty when none.
    QString nextLine(int timeoutMs);
    // Sends a line without waiting for an answer.
    void send(const QString& line);
    // SIGKILL, then every line it had printed before it died.
    QStringList kill();
    QProcess& process() { return proc; }

private:
    QProcess proc;
};

// Runs Debian's sqlite3 command-line tool on a file; its output, trimmed.
// Throws db::DbError when the tool is missing or reports an error.
QString sqliteTool(const QString& path, const QString& sql);
