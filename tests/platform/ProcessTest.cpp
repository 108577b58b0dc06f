/*
 * Runs real child processes, for the most part small shell scripts, and checks how they are
 * started, fed, read, waited for, signalled and reaped. A test sets modes, input and directory on
 * a Process before start(), then typically reads the output to its end and waits for the exit. The
 * exit status is -1 until the child has ended, so it is checked after the wait. Several tests look
 * into /proc and so need Linux.
 */
#include "platform/Process.h"

#include "platform/LoopThreadMainDispatcher.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using plat::Process;

// Generous: a loaded machine may be slow to start a shell, but a test that
// hangs must still end.
plat::WaitClock::time_point patience()
{
    // The 60 s count from each call, so a test with two waits gives each its full allowance.
    return plat::WaitClock::now() + 60s;
}

// Only builds the process, so a test can still set input data or a directory before start(). The
// script is one argument after -c and needs no quoting of its own. Combined is the default here,
// which brings shell complaints into the text a test compares.
std::shared_ptr<Process> shell(const QString& script, Process::OutputMode output = Process::OutputMode::Combined)
{
    auto process = std::make_shared<Process>(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script});
    process->setOutputMode(output);
    return process;
}

TEST(ProcessTest, CombinesOutputAndErrorInWriteOrder)
{
    // One shell writes the three lines in turn. Their order survives only if both streams lead
    // into the same pipe; two pipes read apart could not tell where "two" belongs.
    auto process = shell(QStringLiteral("echo one; echo two >&2; echo three"));
    plat::Error error;
    ASSERT_TRUE(process->start(&error)) << error.description().toStdString();
    EXPECT_EQ(process->readAllOutput(), QByteArray("one\ntwo\nthree\n"));
    ASSERT_TRUE(process->waitForExit(patience()));
    EXPECT_EQ(process->exitStatus(), 0);
    EXPECT_EQ(process->terminationReason(), Process::TerminationReason::Exit);
    EXPECT_FALSE(process->isRunning());
}

// Warnings on standard error never enter the data a caller parses, and a
// child that fills both pipes far beyond their size never stalls.
TEST(ProcessTest, SeparateOutputKeepsErrorApart)
{
    // 300000 bytes on standard error are far more than a pipe's usual 64 KiB, and "two" is written
    // only after them. Reading standard output to its end therefore works only if standard error
    // is drained meanwhile.
    auto process = shell(QStringLiteral("echo one; echo warn >&2; head -c 300000 /dev/zero | tr '\\0' e >&2; echo two"),
                         Process::OutputMode::Separate);
    plat::Error error;
    ASSERT_TRUE(process->start(&error)) << error.description().toStdString();
    EXPECT_EQ(process->readAllOutput(), QByteArray("one\ntwo\n"));
    const QByteArray standardError = process->readAllError();
    EXPECT_TRUE(standardError.startsWith("warn\n"));
    // The 5 is the length of "warn" and its newline.
    EXPECT_EQ(standardError.size(), 5 + 300000);
    ASSERT_TRUE(process->waitForExit(patience()));
    EXPECT_EQ(process->exitStatus(), 0);
}

TEST(ProcessTest, StandardInputIsAtEndOfFileAtOnce)
{
    // cat ends only at the end of its input. If either mode left a write end open, the read below
    // would never return.
    for (const auto mode : {Process::InputMode::ClosedPipe, Process::InputMode::Null}) {
        Process cat(QStringLiteral("/bin/cat"), {});
        cat.setInputMode(mode);
        cat.setOutputMode(Process::OutputMode::Combined);
        ASSERT_TRUE(cat.start());
        const QByteArray output = cat.readAllOutput();
        EXPECT_TRUE(output.isEmpty());
        // A child that ran and wrote nothing gives an empty array, not a null one.
        EXPECT_FALSE(output.isNull());
        ASSERT_TRUE(cat.waitForExit(patience()));
        EXPECT_EQ(cat.exitStatus(), 0);
    }
}

// Secrets travel on standard input: the child reads exactly the bytes, and
// its command line (what /proc shows every user) never holds them. Inputs
// beyond the default pipe size still start without waiting for the child.
TEST(ProcessTest, InputDataReachesStandardInputOnly)
{
    const QByteArray small("pass phrase with ; and ' quotes");
    // 204800 bytes, against a default pipe size of 65536 on Linux.
    const QByteArray large(200 * 1024, 'x');
    for (const QByteArray& input : {small, large}) {
        // The script copies its input, prints a bar and then its own command line, $$ being the
        // shell's process id. Neither input contains a bar, so the first one found below parts the
        // two.
        auto process = shell(QStringLiteral("cat; printf '|'; cat /proc/$$/cmdline"));
        process->setInputData(input);
        plat::Error error;
        ASSERT_TRUE(process->start(&error)) << error.description().toStdString();
        const QByteArray output = process->readAllOutput();
        ASSERT_TRUE(process->waitForExit(patience()));
        const qsizetype bar = output.indexOf('|');
        ASSERT_GE(bar, 0);
        EXPECT_EQ(output.first(bar), input);
        // Eight bytes are enough to spot a leak: "pass phr" or eight times x occur nowhere in the
        // script text. An input shorter than eight bytes would break first(8).
        EXPECT_FALSE(output.sliced(bar).contains(input.first(8)));
    }
}

TEST(ProcessTest, ExitStatusAndSignals)
{
    auto exits = shell(QStringLiteral("exit 7"));
    ASSERT_TRUE(exits->start());
    ASSERT_TRUE(exits->waitForExit(patience()));
    EXPECT_EQ(exits->exitStatus(), 7);

    auto killed = shell(QStringLiteral("kill -TERM $$"));
    ASSERT_TRUE(killed->start());
    ASSERT_TRUE(killed->waitForExit(patience()));
    EXPECT_EQ(killed->terminationReason(), Process::TerminationReason::UncaughtSignal);
    // After a signal the status holds the signal number, so 15 could also be a plain "exit 15".
    // Only the termination reason tells the two apart.
    EXPECT_EQ(killed->exitStatus(), SIGTERM);
}

TEST(ProcessTest, WaitStopsAtTheDeadline)
{
    Process sleeper(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(sleeper.start());
    // A missed deadline only ends the wait: the child runs on and its status stays unknown.
    EXPECT_FALSE(sleeper.waitForExit(plat::WaitClock::now() + 20ms));
    EXPECT_TRUE(sleeper.isRunning());
    EXPECT_EQ(sleeper.exitStatus(), -1);
    // The test ends the child itself rather than leave it asleep for a minute. The same object can
    // then be waited for again.
    ASSERT_EQ(::kill(sleeper.pid(), SIGKILL), 0);
    ASSERT_TRUE(sleeper.waitForExit(patience()));
    EXPECT_EQ(sleeper.exitStatus(), SIGKILL);
}

TEST(ProcessTest, RefusedStartGivesAPosixError)
{
    QTemporaryDir folder;
    struct Case
    {
        QString program;
        int code;
    };
    // A missing program gives ENOENT. The folder exists but cannot be executed, which gives
    // EACCES.
    const Case cases[] = {
        {folder.path() + QStringLiteral("/missing"), ENOENT},
        {folder.path(), EACCES},
    };
    for (const Case& c : cases) {
        Process process(c.program, {});
        plat::Error error;
        EXPECT_FALSE(process.start(&error));
        EXPECT_TRUE(error.is(plat::kPosixErrorDomain, c.code)) << error.description().toStdString();
        // After a refused start the object must look like one that never ran, and reading from it
        // must return at once instead of waiting for a writer that does not exist.
        EXPECT_FALSE(process.isRunning());
        EXPECT_EQ(process.exitStatus(), -1);
        EXPECT_TRUE(process.readAllOutput().isEmpty());
    }
}

TEST(ProcessTest, OutputNobodyReadsDoesNotStallTheChild)
{
    // Far more than a pipe holds: the child finishes only if the output is drained.
    auto process = shell(QStringLiteral("head -c 2000000 /dev/zero"));
    ASSERT_TRUE(process->start());
    // The wait comes before the read here, the reverse of most tests. The output has to be taken
    // from the pipe during the wait and kept for the later read.
    ASSERT_TRUE(process->waitForExit(patience()));
    EXPECT_EQ(process->exitStatus(), 0);
    EXPECT_EQ(process->readAllOutput().size(), 2000000);
}

TEST(ProcessTest, ChildGetsNoInheritedDescriptorsAndDefaultSignals)
{
    // A descriptor without close-on-exec, as a careless library would leave it.
    const int stray = ::open("/dev/null", O_RDONLY);
    // Numbers 0 to 2 are the standard streams, which the child has in any case, so finding one of
    // them in its list would prove nothing.
    ASSERT_GE(stray, 3);
    ::signal(SIGPIPE, SIG_IGN);
    // $$ makes ls list the shell's descriptors, not its own. Both streams are combined, so a
    // complaint from "yes" would land in the lines compared below.
    auto process = shell(QStringLiteral("ls /proc/$$/fd; yes | head -n 1"));
    ASSERT_TRUE(process->start());
    const QStringList lines = QString::fromUtf8(process->readAllOutput()).split(u'\n', Qt::SkipEmptyParts);
    ::close(stray);
    // Whole lines are compared, so descriptor 3 is not mistaken for 13.
    EXPECT_FALSE(lines.contains(QString::number(stray))) << lines.join(u' ').toStdString();
    // "yes" ends by SIGPIPE quietly; with SIGPIPE ignored it would complain.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("y"));
}

TEST(ProcessTest, ArgumentsKeepBytesThatAreNotUtf8)
{
    // Byte 0xE9 of a Latin-1 file name travels as the lone surrogate U+DCE9.
    const QString name = QStringLiteral("caf") + QChar(char16_t(0xDCE9)) + QStringLiteral("-\u00E9");
    // After the script, "sh" becomes $0 and the name becomes $1. od then prints each byte the
    // child received as hex.
    auto process = std::make_shared<Process>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" | od -An -tx1"), QStringLiteral("sh"), name});
    process->setOutputMode(Process::OutputMode::Combined);
    ASSERT_TRUE(process->start());
    // 63 61 66 is "caf", e9 the single raw byte from the surrogate, 2d the hyphen and c3 a9 the
    // ordinary UTF-8 form of U+00E9. simplified() folds the padding and newline od adds.
    EXPECT_EQ(process->readAllOutput().simplified(), QByteArray("63 61 66 e9 2d c3 a9"));
}

// An empty argument is an argument: a tool told `grep "" file` or
// `rsync --rsh ""` must see it in its place, not lose it or shift the rest.
TEST(ProcessTest, EmptyArgumentsReachTheChildInTheirPlace)
{
    struct Case
    {
        QStringList arguments;
        // The argument count, a colon, then each argument in angle brackets.
        QByteArray seen;
    };
    // A null QString and an empty one differ in Qt but must both arrive as one empty argument. For
    // a, empty, b the child must print "3:<a><><b>"; had the empty one been lost, it would print
    // "2:<a><b>".
    const Case cases[] = {
        {{QString()}, "1:<>"},
        {{QStringLiteral("")}, "1:<>"},
        {{QStringLiteral(""), QStringLiteral("x")}, "2:<><x>"},
        {{QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}, "3:<a><><b>"},
        {{QStringLiteral("x"), QStringLiteral("")}, "2:<x><>"},
        {{QStringLiteral(""), QStringLiteral(""), QStringLiteral("")}, "3:<><><>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen.toStdString());
        // "$0" is the name the shell reports; the arguments follow as $1...
        QStringList arguments{QStringLiteral("-c"), QStringLiteral("printf '%s:' \"$#\"; for a; do printf '<%s>' \"$a\"; done"),
                              QStringLiteral("sh")};
        arguments += c.arguments;
        Process process(QStringLiteral("/bin/sh"), arguments);
        process.setOutputMode(Process::OutputMode::Combined);
        plat::Error error;
        ASSERT_TRUE(process.start(&error)) << error.description().toStdString();
        EXPECT_EQ(process.readAllOutput(), c.seen);
        ASSERT_TRUE(process.waitForExit(patience()));
        EXPECT_EQ(process.exitStatus(), 0);
    }
}

TEST(ProcessTest, WorkingDirectoryAndDiscardedOutput)
{
    QTemporaryDir folder;
    // out.txt is a relative name, so it turns up in the folder only if the working directory was
    // set before the script ran.
    auto process = shell(QStringLiteral("pwd > out.txt; echo dropped"), Process::OutputMode::Discard);
    process->setWorkingDirectory(folder.path());
    ASSERT_TRUE(process->start());
    ASSERT_TRUE(process->waitForExit(patience()));
    EXPECT_TRUE(process->readAllOutput().isEmpty());
    QFile out(folder.filePath(QStringLiteral("out.txt")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, and pwd may then print another spelling of the same place.
    EXPECT_EQ(QDir(QString::fromUtf8(out.readAll().trimmed())).canonicalPath(), QDir(folder.path()).canonicalPath());
}

TEST(ProcessTest, MainThreadWaitEndsWhenTheChildExits)
{
    // The cast is unchecked: it relies on the test program having installed this kind of
    // dispatcher.
    auto* dispatcher = static_cast<plat::LoopThreadMainDispatcher*>(plat::MainDispatcher::instance());
    bool exited = false;
    QByteArray output;
    // A failed ASSERT inside the lambda leaves only the lambda. exited then stays false, and the
    // check after the call still fails the test.
    dispatcher->runAndWait([&] {
        auto process = shell(QStringLiteral("echo main"));
        ASSERT_TRUE(process->start());
        output = process->readAllOutput();
        // No deadline here: the exit of the child alone must end a wait made on the main thread.
        exited = process->waitForExit();
    });
    EXPECT_TRUE(exited);
    EXPECT_EQ(output, QByteArray("main\n"));
}

// True only for a process that has ended, has not been waited for and is a child of this one. A
// pid without a /proc entry is gone, which counts as reaped.
bool isZombieChild(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The name in parentheses may itself hold spaces or brackets, so the split starts two
    // characters after the last ')'. From "12 (a b) Z 7 ..." the fields become "Z", "7" and so on:
    // first the state, then the parent's pid.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // The parent is compared too, since the pid may by now belong to an unrelated process.
    return fields.size() > 1 && fields[0] == "Z" && fields[1].toInt() == ::getpid();
}

TEST(ProcessTest, DroppedProcessesAreReaped)
{
    pid_t pid = -1;
    {
        // The object goes out of scope without waitForExit(), perhaps before the child has ended,
        // so something else has to collect the child.
        Process process(QStringLiteral("/bin/true"), {});
        ASSERT_TRUE(process.start());
        pid = process.pid();
    }
    ASSERT_GT(pid, 0);
    const auto deadline = plat::WaitClock::now() + 30s;
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still exists, so the
    // loop ends early only once the child was reaped.
    while (::kill(pid, 0) == 0 && plat::WaitClock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(isZombieChild(pid));
    EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " was not reaped";
}

} // namespace

namespace {

// A shell that leaves a child behind holding the output pipe: stopping the
// group stops both, so reading the output ends; the shell alone would not.
TEST(ProcessTest, SignalGroupStopsTheChildAndWhatItStarted)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString started = folder.filePath(QStringLiteral("started"));
    // The pid is written to a temporary name and then moved, so "started" appears only when the
    // background sleep exists and the file is complete.
    auto process = std::make_shared<Process>(
        QStringLiteral("/bin/sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("sleep 1000 & echo $! > started.tmp; mv started.tmp started; wait")});
    process->setOutputMode(Process::OutputMode::Combined);
    process->setWorkingDirectory(folder.path());
    process->setOwnProcessGroup(true);
    ASSERT_TRUE(process->start());
    const auto deadline = patience();
    // A signal sent before the background child exists would stop the shell alone and prove
    // nothing about the group.
    while (!QFile::exists(started) && plat::WaitClock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(QFile::exists(started)) << "the background child was started";
    EXPECT_EQ(::getpgid(process->pid()), process->pid()) << "the child leads a group of its own";
    // If the child shared the test's group, the SIGTERM below would hit the test program as well.
    EXPECT_NE(::getpgid(process->pid()), ::getpgrp());
    ASSERT_TRUE(process->signalGroup(SIGTERM));
    EXPECT_TRUE(process->waitForExit(patience()));
    // The sleep inherited the output pipe. Had it survived the signal, this read would wait for
    // its 1000 seconds.
    process->readAllOutput();
    EXPECT_EQ(process->terminationReason(), Process::TerminationReason::UncaughtSignal);
    EXPECT_FALSE(process->signalGroup(SIGTERM)) << "nothing of the group is left";

    // Without a group of its own there is no group to signal.
    Process plain(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(plain.start());
    EXPECT_FALSE(plain.signalGroup(SIGTERM));
    plain.waitForExit(patience());
}

} // namespace

// The first executable file of the name along PATH: a folder of that name,
// or a file nobody may run, earlier in PATH is passed over.
TEST(ProcessTest, FindInPathTakesTheFirstExecutableFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* folder : {"a", "b", "c"})
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(folder)));
    // In a the name is a folder, in b a file without the execute bit, and only in c a file the
    // owner may run.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a/tool")));
    const auto write = [&](const QString& path, QFile::Permissions permissions) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(permissions);
    };
    write(dir.path() + QStringLiteral("/b/tool"), QFile::ReadOwner | QFile::WriteOwner);
    write(dir.path() + QStringLiteral("/c/tool"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray saved = qgetenv("PATH");
    // The two colons in a row make an empty entry, which by PATH convention means the current
    // directory. The search must get past it and go on to b and c.
    qputenv("PATH", (dir.path() + QStringLiteral("/a::") + dir.path() + QStringLiteral("/b:") + dir.path() + QStringLiteral("/c")).toUtf8());
    const QString found = plat::Process::findInPath(QStringLiteral("tool"));
    const QString missing = plat::Process::findInPath(QStringLiteral("no-such-tool"));
    // PATH is restored before the checks, so a failing one cannot leave the changed value to later
    // tests.
    qputenv("PATH", saved);
    EXPECT_EQ(found, dir.path() + QStringLiteral("/c/tool"));
    EXPECT_TRUE(missing.isNull());
}
