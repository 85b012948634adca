/*
 * Keeps the process-wide settings and derives connections per view from the cores in the affinity
 * mask.
 */
#include "rangedread.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace db {

RangedReads& rangedReads()
{
    static RangedReads settings;
    return settings;
}

int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

int rangeReadersFor(int views, int coresPerRange)
{
    if (rangedReads().readers > 0)
        return rangedReads().readers;
    // For 2 views at 2 cores per range, 16 cores give 4 connections each, 6 cores give 1.
    const int each = usableCores() / std::max(1, views) / std::max(1, coresPerRange);
    return each < 2 ? 1 : std::min(each, 8);
}

} // namespace db
