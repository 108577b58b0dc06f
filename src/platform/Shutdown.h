#pragma once

#include "platform/Wait.h"

namespace plat {

// The executors' part of quitting, in order, on the main thread once its loop
// has ended: the worker pools stop taking work and drain until the deadline
// (the main loop turns meanwhile, so work that hops there finishes), then
// the main dispatcher is uninstalled. Answers whether the pools drained.
//
// Work that outlives the deadline runs on while the process exits, so the
// dispatcher object is never destroyed (plat::NoDestructor), nor is anything
// else such work may touch.
bool shutdownExecutors(WaitClock::time_point drainDeadline);

// The executors' part of an exit that the main loop never comes back from: a
// library ends the process from inside it (the display went away). Call it
// on the exiting thread before anything is destroyed. The main thread has
// ended: from now on nothing runs there and no thread counts as it, so work
// posted to it is dropped (releasing waiters that learn it did not run),
// work that waits for it waits until the deadline, and no wait turns the
// loop again. Then the pools stop taking work and drain until the
// deadline; answers whether they drained.
bool shutdownExecutorsWithoutMainLoop(WaitClock::time_point drainDeadline);

// Ends the process at once with the status, without the exit-time teardown
// (exit handlers, static destructors). For when work still runs: the
// teardown destroys the libraries' own objects too (Qt's MIME database,
// for one), which no plat::NoDestructor of ours can keep alive under it.
// The standard streams are flushed first; the log writes each line as it
// comes.
[[noreturn]] void exitWithoutTeardown(int status);

} // namespace plat
