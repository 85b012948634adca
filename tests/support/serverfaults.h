#pragma once

#include <QString>
#include <sys/types.h>

class TestDb;

// Faults of the PostgreSQL test server, made on purpose.

// The program's own connections to the test database ("123,456"), by their
// application name.
QString programBackends(TestDb& t);
// Ends the program's connections on the server and waits until they are gone.
void terminateProgram(TestDb& t);

// A backend stopped as a hung server would be; it runs again whatever happens.
class StoppedBackend {
public:
    explicit StoppedBackend(pid_t pid);
    ~StoppedBackend();
    StoppedBackend(const StoppedBackend&) = delete;
    StoppedBackend& operator=(const StoppedBackend&) = delete;

private:
    pid_t pid;
};
