#pragma once

#include <QString>
#include <memory>
#include <sys/types.h>

class TestDb;

// Faults of the PostgreSQL test server, made on purpose.

// The program's own connections to the test database ("123,456"), by their
// application name.
QString programBackends(TestDb& t);
// Ends the program's connections on the server and waits until they are gone.
void terminateProgram(TestDb& t);

// The test server's main process, which takes new connections and cancel
// requests; 0 when AVTO_TEST_PG_DATA names no server of this machine.
pid_t serverProcess();

// A backend (or the server's main process) stopped as a hung server would
// be; it runs again whatever happens. With `atMostMs` it runs again after
// that time even while the test waits on it, so that a fault the test looks
// for ends in a failure rather than a test that never ends.
class StoppedBackend {
public:
    explicit StoppedBackend(pid_t pid, int atMostMs = 0);
    ~StoppedBackend();
    StoppedBackend(const StoppedBackend&) = delete;
    StoppedBackend& operator=(const StoppedBackend&) = delete;

private:
    pid_t pid;
    // Runs it again should the test's process die first (a sanitizer's stop).
    pid_t guard = 0;
    struct Watchdog;
    std::unique_ptr<Watchdog> watchdog;
};

// A table that another session holds locked (ACCESS EXCLUSIVE, as an
// administrator's ALTER TABLE does), until the end of this object or, in
// the background, `atMostMs` after it was taken.
class LockedTable {
public:
    LockedTable(TestDb& t, const QString& table, int atMostMs);
    ~LockedTable();
    LockedTable(const LockedTable&) = delete;
    LockedTable& operator=(const LockedTable&) = delete;

private:
    struct Holder;
    std::unique_ptr<Holder> holder;
};
