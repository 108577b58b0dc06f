#pragma once

#include <QStringList>

#include <functional>

namespace mivtest {

// After each test, fails the test that left something behind that would
// reach the tests after it in the same process: work still running on the
// worker pools once they were given time to finish, an error presented after
// the test ended (a message the next test would count), an error
// presentation handler still installed, a changed environment, working
// folder or umask, a file left in the settings, data and ~/.ssh folders. What it
// finds is put back where it can be (handler removed, environment, folder
// and umask restored, those folders emptied), so only the
// test that left it fails. Binaries with windows add checks of their own.
void checkWhatTestsLeaveBehind();

// Waits until the worker pools are idle and what they posted to the main
// thread has run (up to 30 s); answers the work still busy then. For a
// fixture whose files must outlive the work its test started.
QStringList settleWork();

// A further check, run after a test's work has settled: it appends what it
// found to `found`, one line each, and clears it away.
using LeftBehindCheck = std::function<void(QStringList* found)>;
// Run before the test's work settles (a modal question a worker waits on
// must be answered first).
void addLeftBehindCheckBeforeSettling(LeftBehindCheck check);
void addLeftBehindCheck(LeftBehindCheck check);

} // namespace mivtest
