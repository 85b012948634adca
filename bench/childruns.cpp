/*
 * Runs a benchmark executable as a child process, samples its memory from /proc while it lives and
 * turns the line it prints into a Result. Each early return leaves ok false, so callers look at ok
 * before the figures.
 */
#include "childruns.h"

#include "childreport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <algorithm>

namespace child {

Result spawn(const char* executable, const QString& database, bool twoCores)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("AVTO_DATABASE"), database);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(executable));
    // taskset sets the affinity and becomes the program: the same process.
    QStringList arguments;
    if (twoCores)
        arguments = {QStringLiteral("-c"), QStringLiteral("0,1"), program};
    // Taken right before the start, so that building the environment is not counted.
    env.insert(QString::fromLatin1(spawnedVariable), QString::number(monotonicNs()));
    p.setProcessEnvironment(env);
    p.start(twoCores ? QStringLiteral("taskset") : program, arguments);
    Result r;
    if (!p.waitForStarted(60000))
        return r;
    const QByteArray status = "/proc/" + QByteArray::number(p.processId()) + "/status";
    long peak = 0;
    // waitForFinished returns false after 10 ms while the child runs, which paces the samples;
    // past 900000 ms of such waits the child is killed.
    for (int waited = 0; !p.waitForFinished(10); waited += 10) {
        peak = std::max(peak, statusKb(status.constData(), "RssAnon:"));
        if (waited > 900000) {
            p.kill();
            p.waitForFinished();
            return r;
        }
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return r;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (!line.startsWith("result "))
            continue;
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 6)
            continue;
        const double anon = f[3].toDouble();
        // Sampling can miss the last growth, so the peak is at least the idle figure.
        r = {true, f[1].toDouble(), f[2].toDouble(), anon, f[4].toDouble() + f[5].toDouble(),
             std::max(double(peak), anon)};
    }
    return r;
}

} // namespace child
