/*
 * Measures a child process from the inside: its times come from subtracting a monotonic stamp left
 * in the environment, its memory from /proc, and both go out in one printed line before the event
 * loop is told to end.
 */
#include "childreport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace child {

long long monotonicNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

double sinceSpawn()
{
    const char* stamp = std::getenv(spawnedVariable);
    return stamp ? double(monotonicNs() - std::atoll(stamp)) / 1e9 : 0;
}

long statusKb(const char* path, const char* key)
{
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // A /proc file reports a size of 0, so it is read whole and then split.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return 0;
}

void reportWhenIdle(double answered, double opened)
{
    static bool reported = false;
    // A second call returns here, so one process prints one line.
    if (std::exchange(reported, true))
        return;
    QTimer::singleShot(500, [answered, opened] {
        const char* self = "/proc/self/status";
        std::printf("result %.4f %.4f %ld %ld %ld\n", answered, opened, statusKb(self, "RssAnon:"),
                    statusKb(self, "RssFile:"), statusKb(self, "RssShmem:"));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    });
}

} // namespace child
