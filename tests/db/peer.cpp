/*
 * Talks to a child process through its pipes, one command line out and one answer line back, and
 * runs the sqlite3 tool as a separate one-shot process. Answers carry no tag, so they match
 * commands only by order: the child's first line, "started" or "failed start", has to be taken
 * with nextLine before the first ask, or each answer is read one command late.
 */
#include "peer.h"

#include "dberror.h"

#include <QStandardPaths>

Peer::Peer(const QString& registry)
{
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc.start(QStringLiteral(AVTO_DBPEER), {registry});
}

Peer::~Peer()
{
    if (proc.state() == QProcess::NotRunning)
        return;
    send(QStringLiteral("quit"));
    // End of input also ends the peer's read loop; a peer busy in "loop" reads neither, so the
    // kill follows after ten seconds.
    proc.closeWriteChannel();
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished();
    }
}

void Peer::send(const QString& line)
{
    proc.write(line.toUtf8() + '\n');
    proc.waitForBytesWritten();
}

QString Peer::nextLine(int timeoutMs)
{
    while (!proc.canReadLine()) {
        // The timeout starts afresh with each chunk that arrives, so a line coming in pieces may
        // take longer in total.
        if (proc.state() == QProcess::NotRunning || !proc.waitForReadyRead(timeoutMs))
            return proc.canReadLine() ? QString::fromUtf8(proc.readLine()).trimmed() : QString();
    }
    return QString::fromUtf8(proc.readLine()).trimmed();
}

QString Peer::ask(const QString& command, int timeoutMs)
{
    send(command);
    return nextLine(timeoutMs);
}

QStringList Peer::kill()
{
    proc.kill();
    proc.waitForFinished();
    QStringList lines;
    // Holds only what nextLine has not already taken.
    for (const QByteArray& l : proc.readAllStandardOutput().split('\n'))
        if (!l.trimmed().isEmpty())
            lines << QString::fromUtf8(l).trimmed();
    return lines;
}

QString sqliteTool(const QString& path, const QString& sql)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (tool.isEmpty())
        throw db::DbError(QStringLiteral("the sqlite3 tool is missing (scripts/setup.sh --tests installs it)"));
    QProcess p;
    // Like any careful program beside ours, the tool waits for a lock rather than failing at once.
    p.start(tool, {QStringLiteral("-batch"), QStringLiteral("-init"), QStringLiteral("/dev/null"), QStringLiteral("-cmd"),
                   QStringLiteral(".timeout 10000"), path, sql});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw db::DbError(QStringLiteral("sqlite3 %1: %2").arg(sql, QString::fromUtf8(p.readAllStandardError())));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}
