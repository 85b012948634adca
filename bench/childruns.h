#pragma once

#include <QString>

// Starts measured in a process of their own (executables beside avto-bench),
// on the database AVTO_DATABASE names: seconds from the spawn until the main
// window answers and until every dataset is open, private memory (RssAnon)
// once idle and at its peak, sampled every 10 ms while the process lives,
// and the file-backed part beside it (RssFile, RssShmem) once idle.
namespace child {

constexpr const char* programExecutable = "avto-bench-start";
constexpr const char* qtExecutable = "avto-bench-qt";

struct Result {
    bool ok = false;
    double answered = 0, opened = 0;
    double idleAnonKb = 0, idleFileKb = 0, peakAnonKb = 0;
};
// Runs `executable` on `database`; with `twoCores` pinned to cores 0 and 1.
Result spawn(const char* executable, const QString& database, bool twoCores = false);

} // namespace child
