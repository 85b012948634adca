#include "serverfaults.h"

#include "testdb.h"

#include <csignal>

QString programBackends(TestDb& t)
{
    return t.scalar("SELECT coalesce(string_agg(pid::text, ','), '') FROM pg_stat_activity "
                    "WHERE datname = current_database() AND application_name = 'avto'");
}

void terminateProgram(TestDb& t)
{
    t.scalar("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity "
             "WHERE datname = current_database() AND application_name = 'avto'");
}

StoppedBackend::StoppedBackend(pid_t backend) : pid(backend)
{
    ::kill(pid, SIGSTOP);
}

StoppedBackend::~StoppedBackend()
{
    ::kill(pid, SIGCONT);
}
