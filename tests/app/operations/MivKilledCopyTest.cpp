#include "platform/OwnedTemporary.h"
#include "platform/Path.h"
#include "platform/Process.h"
#include "support/TestEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

QStringList entriesOf(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    names.sort();
    return names;
}

// A file of size bytes, every block written (a sparse one would copy at
// once).
void writeLargeFile(const QString& path, qint64 size)
{
    const int fd = plat::Path::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray block(1 << 20, 'x');
    for (qint64 done = 0; done < size; done += block.size())
        ASSERT_EQ(::write(fd, block.constData(), size_t(block.size())), block.size());
    ::close(fd);
}

// True while the process holds a descriptor of something in the folder:
// the copy is writing there (an unnamed file shows as "folder/#123
// (deleted)").
bool writesInto(pid_t pid, const QByteArray& folder)
{
    const QByteArray fds = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + "/fd";
    DIR* dir = ::opendir(fds.constData());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        char target[4096] = {};
        const QByteArray link = fds + '/' + entry->d_name;
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).startsWith(folder + '/'))
            found = true;
    }
    ::closedir(dir);
    return found;
}

std::unique_ptr<plat::Process> startCopy(const QString& source, const QString& folder)
{
    auto process = std::make_unique<plat::Process>(mivtest::fsopExecutable(),
                                                   QStringList{QStringLiteral("copy"), source, folder});
    process->setOutputMode(plat::Process::OutputMode::Discard);
    EXPECT_TRUE(process->start());
    return process;
}

// A copy killed with SIGKILL while writing leaves at most a hidden entry
// that names its owner (a folder copy's tree; a single file is written
// unnamed and leaves nothing). The next copy into that folder removes it
// and leaves one clean folder, while the temporary entry of a process that
// still runs stays.
TEST(KilledCopyTest, TheNextCopyRemovesWhatAKilledCopyLeftButNotWhatARunningOneWrites)
{
    QTemporaryDir dir(QDir(mivtest::TestEnvironment::root()).filePath(QStringLiteral("killed-XXXXXX")));
    ASSERT_TRUE(dir.isValid());
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree));
    writeLargeFile(tree + QStringLiteral("/big"), qint64(256) << 20);
    const QString small = dir.filePath(QStringLiteral("small"));
    QFile smallFile(small);
    ASSERT_TRUE(smallFile.open(QIODevice::WriteOnly));
    smallFile.write("small");
    smallFile.close();

    // A process that runs on, with a temporary entry of its own.
    plat::Process running(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
    running.setOutputMode(plat::Process::OutputMode::Discard);
    ASSERT_TRUE(running.start());
    const auto runningOwner = plat::OwnedTemporary::ownerOfProcess(running.pid());
    ASSERT_TRUE(runningOwner.has_value());

    struct Case
    {
        const char* what;
        QString source;
        int leftBehind;
    };
    const Case cases[] = {
        {"a folder", tree, 1},
        {"a single file", tree + QStringLiteral("/big"), 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString dst = dir.filePath(QStringLiteral("dst-%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(dst));
        const QString kept = plat::OwnedTemporary::freshName(*runningOwner);
        QFile keptFile(dst + QLatin1Char('/') + kept);
        ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
        keptFile.close();
        const QByteArray realDst = plat::Path::toNative(plat::Path::realPath(dst));

        // Stopped while it writes into the folder, then killed: no chance to
        // clean up. Should it have finished before the stop, or not begun to
        // write by the deadline, try again.
        bool killedMidCopy = false;
        for (int attempt = 0; attempt < 5 && !killedMidCopy; ++attempt) {
            const auto copy = startCopy(c.source, dst);
            // The copy yields to this thread whenever both want a
            // processor: on a loaded machine the watch below would
            // otherwise wake too late and find the copy done.
            ::setpriority(PRIO_PROCESS, id_t(copy->pid()), 19);
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (copy->isRunning() && !writesInto(copy->pid(), realDst) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            ::kill(copy->pid(), SIGSTOP);
            // Stopped is not enough: a copy starved until the deadline has
            // written nothing yet, and would leave nothing to find.
            killedMidCopy = copy->isRunning() && writesInto(copy->pid(), realDst)
                            && !QFileInfo::exists(dst + QLatin1Char('/') + QFileInfo(c.source).fileName());
            ::kill(copy->pid(), SIGKILL);
            ASSERT_TRUE(copy->waitForExit(plat::WaitClock::now() + 60s));
            if (!killedMidCopy)
                QDir(dst + QLatin1Char('/') + QFileInfo(c.source).fileName()).removeRecursively();
        }
        ASSERT_TRUE(killedMidCopy) << "the copy always finished before it could be stopped";

        QStringList left = entriesOf(dst);
        left.removeOne(kept);
        EXPECT_EQ(left.size(), c.leftBehind) << left.join(QLatin1Char(' ')).toStdString();
        for (const QString& name : left)
            EXPECT_TRUE(name.startsWith(QLatin1String(plat::OwnedTemporary::kPrefix))) << name.toStdString();

        const auto next = startCopy(small, dst);
        ASSERT_TRUE(next->waitForExit(plat::WaitClock::now() + 60s));
        EXPECT_EQ(next->exitStatus(), 0);
        EXPECT_EQ(entriesOf(dst), (QStringList{kept, QStringLiteral("small")}));
    }
    ::kill(running.pid(), SIGKILL);
    running.waitForExit(plat::WaitClock::now() + 30s);
}

} // namespace
