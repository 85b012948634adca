#pragma once

// The side of a measured start that runs in the child process: its times are
// counted from the moment the benchmark spawned it (exec, the loading of its
// libraries and their initialisers included), and once idle it prints one
// line, "result ANSWERED OPENED RSSANON RSSFILE RSSSHMEM", seconds and kilobytes.
namespace child {

// The parent's CLOCK_MONOTONIC at the spawn, in nanoseconds.
constexpr const char* spawnedVariable = "AVTO_BENCH_SPAWNED";

long long monotonicNs();
// Seconds since the parent spawned this process.
double sinceSpawn();
// Once idle half a second: the line, then the end of the message loop.
void reportWhenIdle(double answered, double opened);
// A field of a process's /proc status in kilobytes ("RssAnon:"); 0 when absent.
long statusKb(const char* path, const char* key);

} // namespace child
