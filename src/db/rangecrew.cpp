/*
 * Holds readers back until the first one publishes or abandons its snapshot, lets it wait until
 * enough have taken it, and runs their threads. Rendezvous changes its state under a mutex, then
 * wakes the waiters; Crew counts running threads the same way. Stopping raises a flag that the
 * readers' hook polls, so joining still waits for threads to return.
 */
#include "rangecrew.h"

#include <chrono>

namespace db {

void Rendezvous::publish(QByteArray snapshotId)
{
    {
        std::lock_guard lock(mutex);
        opened = true;
        id = std::move(snapshotId);
    }
    changed.notify_all();
}

void Rendezvous::abandon()
{
    {
        std::lock_guard lock(mutex);
        // Overrides an earlier publish: await then returns none, even with an id stored.
        opened = abandoned = true;
    }
    changed.notify_all();
}

std::optional<QByteArray> Rendezvous::await()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return opened; });
    return abandoned ? std::nullopt : std::optional<QByteArray>(id);
}

void Rendezvous::arrived()
{
    {
        std::lock_guard lock(mutex);
        ++taken;
    }
    changed.notify_all();
}

void Rendezvous::awaitArrivals(int count)
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return taken >= count; });
}

void Arrival::arrive()
{
    if (!done)
        rendezvous.arrived();
    done = true;
}

Crew::Crew(WaitHook hook, std::atomic<std::int64_t>* rows) : ownHook(std::move(hook)), counter(rows) {}

Crew::~Crew()
{
    stop();
    joinAll();
}

WaitHook Crew::readerHook() const
{
    WaitHook hook;
    // The copied pointer keeps the flag alive for a hook that outlives the crew.
    hook.poll = [stopping = stopping](std::int64_t) { return !stopping->load(); };
    return hook;
}

void Crew::launch(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex);
        // Counted before the thread starts, or joinAll could see zero and block in join without
        // polling.
        ++running;
    }
    threads.emplace_back([this, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(mutex);
            --running;
        }
        ended.notify_all();
    });
}

void Crew::joinAll()
{
    bool polled = false;
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(30), [this] { return running == 0; })) {
            if (!ownHook || stopping->load())
                continue;
            // Unlocked, so that threads can count themselves out while the hook runs.
            lock.unlock();
            polled = true;
            if (!ownHook.poll(counter ? counter->load(std::memory_order_relaxed) : 0))
                stop();
            lock.lock();
        }
    }
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    if (polled && ownHook.finished)
        ownHook.finished();
}

} // namespace db
