#pragma once

#include <cstdint>
#include <functional>

namespace db {

// When and how widely a whole read of a large view goes in ranges of its sort
// key, on several reader connections at once (ViewReader::readWholeView).
struct RangedReads {
    // The fewest rows a range is estimated to hold: a view of fewer than
    // twice as many is read on one connection. Below it, on a machine of
    // two cores, connecting and sampling cost more than a second range saves.
    std::int64_t threshold = 100000;
    // Connections per view; 0: as the cores and the reads side by side allow.
    int readers = 0;
    // Runs once per ranged read, on the first range's thread, after its rows
    // are read and before any other range begins reading; for tests that
    // commit in the middle of a read.
    std::function<void()> betweenRanges;
    // Runs on the thread of each range but the first, before it takes the
    // first range's exported snapshot; for tests of readers slow to take it.
    std::function<void()> beforeTakingSnapshot;
};

// The process's settings; tests change them.
RangedReads& rangedReads();

// The cores this process may run on: its affinity, which `taskset` narrows,
// not the machine's count.
int usableCores();
// Connections for each of `views` large views read at the same time, each
// range keeping `coresPerRange` cores busy: the usable cores shared among
// them, at most 8; 1 (read whole) where fewer than two ranges' cores fall to
// each, since a second connection on a shared core only costs its connecting.
int rangeReadersFor(int views, int coresPerRange);

} // namespace db
