#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace db {

// How many threads share work over `rows`: one per block of rows, no more
// than the cores nor `most` (below a block a thread is not worth starting).
inline int threadsFor(std::size_t rows, int most, std::size_t rowsPerThread = 32768)
{
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(int(rows / rowsPerThread), 1, std::min(cores, most));
}

// Runs work(0) … work(threads - 1) side by side, work(0) on this thread.
template <class Work>
void inThreads(int threads, Work work)
{
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work, t);
    work(0);
    for (std::thread& h : helpers)
        h.join();
}

} // namespace db
