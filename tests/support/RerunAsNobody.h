#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mivtest {

// A test that needs a process of its own runs its own case again in this
// binary: never a fork of this process, whose threads hold locks a child
// would inherit.
struct RerunResult
{
    int exitStatus = -1;
    QByteArray output;

    // The one test ran and passed.
    bool passed() const { return exitStatus == 0 && output.contains("[  PASSED  ] 1 test"); }
};

// CI runs as root, which no permission check refuses. A test of what an
// ordinary user is refused reruns as nobody (uid and gid 65534, no
// supplementary groups). TMPDIR is /tmp there, since this process's private
// temporary folder is closed to nobody. testName is "Suite.Test", as
// --gtest_filter takes it. programs are the built programs the case starts
// (fsopExecutable(), …): the rerun finds them where nobody may run them.
RerunResult rerunAsNobody(const QString& testName, const QStringList& programs = {});

// Some libraries read their environment once per process (GIO its
// application folders): a test that sets it up reruns alone, with
// MIVO_TEST_RERUN=1 and the given NAME=VALUE settings, so it runs the same
// whether the whole binary runs in one process or ctest starts it alone.
RerunResult rerunAlone(const QString& testName, const QStringList& environment = {});
// Reruns the test inside a wrapper command that runs its arguments (such
// as "ip netns exec NAME"), with MIVO_TEST_RERUN=1 and the given settings.
RerunResult rerunWrapped(const QString& testName, const QStringList& environment, const QStringList& wrapper);
// true in the rerun's process.
bool isRerun();
// "Suite.Test" of the running test.
QString currentTestName();

} // namespace mivtest
