#pragma once

#include "driver.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace db {

// What the threads of a ranged read (rangedrun.h) share.

// What the first reader tells the others: when they may begin, and in which
// snapshot; and what they tell it: that they took it.
class Rendezvous {
public:
    void publish(QByteArray snapshotId);
    void abandon();
    // The snapshot's name once published (empty: none shared); none when abandoned.
    std::optional<QByteArray> await();
    void arrived();
    void awaitArrivals(int count);

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false;
    bool abandoned = false;
    QByteArray id;
    int taken = 0;
};

// Tells the first reader once, however a reader's thread ends, that it no
// longer needs the exported snapshot kept.
class Arrival {
public:
    explicit Arrival(Rendezvous& r) : rendezvous(r) {}
    ~Arrival() { arrive(); }
    Arrival(const Arrival&) = delete;
    Arrival& operator=(const Arrival&) = delete;
    void arrive();

private:
    Rendezvous& rendezvous;
    bool done = false;
};

// The threads of the ranges but the first. The first connection's hook may
// belong to a window: only the thread that waits for the others calls it,
// and the readers' own hook tells them to give up once it asked to cancel
// or the read failed. None is left running once it ends.
class Crew {
public:
    Crew(WaitHook ownHook, std::atomic<std::int64_t>* counter);
    ~Crew();
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // The hook of the readers' connections.
    WaitHook readerHook() const;
    void stop() { stopping->store(true); }

    void launch(std::function<void()> work);
    // Waits for every thread launched, calling the first connection's hook
    // meanwhile with the rows read so far.
    void joinAll();

private:
    const WaitHook ownHook;
    std::atomic<std::int64_t>* const counter;
    const std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

} // namespace db
