#pragma once

#include "driver.h"

// What the clerk sees while a command waits on the database: a busy cursor
// at once and, past 300 ms, a progress dialog whose Cancel button cancels
// the command.
db::WaitHook waitProgress();
