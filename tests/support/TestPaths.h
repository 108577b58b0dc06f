#pragma once

#include <QString>

namespace mivtest {

// Where the tests find the source tree's files and the built programs. The
// absolute paths are compiled into one source alone: on every test's command
// line they would make the compiler cache miss for each test in a fresh clone.

// A file under tests/ of the source tree ("support/servers/ftp_server.py").
QString testSourcePath(const QString& relative);
// A file under the recorded system trees (tests/FileData/Local/fixtures).
QString fixturesPath(const QString& relative);
// The engine's command-line driver and the program itself.
QString fsopExecutable();
// The engines' offscreen driver.
QString probeExecutable();
QString mivoExecutable();
// A plug-in that makes "<its path>.loaded" when it is loaded (built for the
// application's tests).
QString markerPlugin();

} // namespace mivtest
