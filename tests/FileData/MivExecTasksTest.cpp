/*
 * Launches real programs through MivExec::executeTaskWithLaunchPath and checks both the command
 * line it builds and what the program received. The fixture's script writes its arguments to a
 * file beside itself, which the tests read once the process has exited. The mode argument picks
 * the route: 2 goes through a login shell, 0 and 3 also understand desktop entries, and 1 starts
 * the path as it is. Failures come in two forms, an empty result when the path or its program is
 * not found and an exception when the launch is refused.
 */
#include "FileData/MivExec.h"

#include "FileData/MivTaskLaunchException.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Computed anew at each call, so each wait gets its own full minute.
plat::WaitClock::time_point patience()
{
    return plat::WaitClock::now() + 60s;
}

// A file that cannot be opened reads as empty, so a tool that never ran shows up as a mismatch in
// the caller's comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test gets its own folder and script, so recorded output cannot leak from one test into
// another.
class MivExecTasksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Records its arguments, one per line, next to itself.
        m_tool = write(QStringLiteral("tool"), "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.out\"\n", true);
    }

    QString write(const QString& name, const QByteArray& text, bool executable)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closed before anyone starts it: Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    QByteArray recorded() const { return readFile(m_tool + QStringLiteral(".out")); }

    QTemporaryDir m_folder;
    QString m_tool;
};

// The parameters are joined as they are after the prefix that keeps the
// values; a program that is a file is the shell's $0, never part of the
// command text.
TEST_F(MivExecTasksTest, LoginShellModeJoinsParametersWithoutQuoting)
{
    // The shell copies its positional parameters into a read-only array, gives up with 126 if that
    // fails, then clears them. Command text can therefore reach the values only through the array.
    const QString prefix = QStringLiteral("readonly -a mivo_tool_values=(\"$@\") || exit 126; set --; ");
    const QStringList params{QStringLiteral("a b"), QStringLiteral("c")};
    const auto process = MivExec::executeTaskWithLaunchPath(m_tool, &params, 2);
    ASSERT_TRUE(process);
    EXPECT_EQ(process->program(), QStringLiteral("/bin/bash"));
    EXPECT_EQ(process->arguments(), (QStringList{QStringLiteral("-l"), QStringLiteral("-c"),
                                                 prefix + QStringLiteral("\"$0\" a b c"), m_tool}));
    ASSERT_TRUE(process->waitForExit(patience()));
    // Nothing is quoted, so the shell splits "a b" and two parameters arrive as three arguments.
    EXPECT_EQ(recorded(), QByteArray("a\nb\nc\n"));

    const auto bare = MivExec::executeTaskWithLaunchPath(m_tool, nullptr, 2);
    ASSERT_TRUE(bare);
    // Without parameters the separating space after "$0" is still there, and the comparison is
    // exact.
    EXPECT_EQ(bare->arguments(),
              (QStringList{QStringLiteral("-l"), QStringLiteral("-c"), prefix + QStringLiteral("\"$0\" "), m_tool}));
    bare->waitForExit(patience());

    // Values for the command text to refer to follow the program.
    const QStringList references{QStringLiteral("\"${mivo_tool_values[0]}\""),
                                 QStringLiteral("\"${mivo_tool_values[1]}\"")};
    // The first value would run a command if the shell evaluated it. It must arrive literally and
    // as one argument, because the quoted reference is expanded once and its result is not parsed
    // again.
    const QStringList values{QStringLiteral("$(touch x) y"), QStringLiteral("--z")};
    const auto positional = MivExec::executeTaskWithLaunchPath(m_tool, &references, 2, nullptr, &values);
    ASSERT_TRUE(positional);
    EXPECT_EQ(positional->arguments(), (QStringList{QStringLiteral("-l"), QStringLiteral("-c"),
                                                    prefix + QStringLiteral("\"$0\" ") + references.join(u' '), m_tool}
                                        + values));
    ASSERT_TRUE(positional->waitForExit(patience()));
    EXPECT_EQ(recorded(), QByteArray("$(touch x) y\n--z\n"));

    // No file there: the path is command text.
    const QStringList more{QStringLiteral("c")};
    const QString text = QStringLiteral("echo ~ >/dev/null");
    const auto asText = MivExec::executeTaskWithLaunchPath(text, &more, 2);
    ASSERT_TRUE(asText);
    // The path appears twice here: unquoted in the command, where the shell can interpret it, and
    // again as $0.
    EXPECT_EQ(asText->arguments(),
              (QStringList{QStringLiteral("-l"), QStringLiteral("-c"), prefix + text + QStringLiteral(" c"), text}));
    asText->waitForExit(patience());
}

TEST_F(MivExecTasksTest, DirectModesPassParametersUnchanged)
{
    const QStringList params{QStringLiteral("a b"), QStringLiteral("c")};
    // Apart from 2, the mode makes no difference for a plain executable, and that includes values
    // outside the usual range such as 7 and -1.
    for (const int mode : {0, 1, 3, 7, -1}) {
        // Removes the previous round's record, which would otherwise satisfy the check even if
        // this launch wrote nothing.
        QFile::remove(m_tool + QStringLiteral(".out"));
        const auto process = MivExec::executeTaskWithLaunchPath(m_tool, &params, mode);
        ASSERT_TRUE(process) << mode;
        EXPECT_EQ(process->program(), m_tool) << mode;
        EXPECT_EQ(process->arguments(), params) << mode;
        ASSERT_TRUE(process->waitForExit(patience()));
        EXPECT_EQ(recorded(), QByteArray("a b\nc\n")) << mode;
    }
    const auto none = MivExec::executeTaskWithLaunchPath(m_tool, nullptr, 1);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->arguments().isEmpty());
    none->waitForExit(patience());
}

TEST_F(MivExecTasksTest, DesktopEntryIsLaunchedByItsExecLine)
{
    // The Exec line quotes the program, takes %c from the Name key and puts the parameters in
    // place of %F. Each parameter stays a separate argument, so "x y" keeps its space.
    const QString entry = write(QStringLiteral("Tool.desktop"),
                                "[Desktop Entry]\nType=Application\nName=Tool\nExec=\"" + m_tool.toUtf8() +
                                    "\" --name %c %F\n",
                                false);
    const QStringList params{QStringLiteral("x y"), QStringLiteral("z")};
    for (const int mode : {0, 3}) {
        QFile::remove(m_tool + QStringLiteral(".out"));
        const auto process = MivExec::executeTaskWithLaunchPath(entry, &params, mode);
        ASSERT_TRUE(process) << mode;
        EXPECT_EQ(process->program(), m_tool);
        EXPECT_EQ(process->arguments(),
                  (QStringList{QStringLiteral("--name"), QStringLiteral("Tool"), QStringLiteral("x y"), QStringLiteral("z")}));
        ASSERT_TRUE(process->waitForExit(patience()));
        EXPECT_EQ(recorded(), QByteArray("--name\nTool\nx y\nz\n"));
    }
    // In the direct mode the entry is just a file, and not an executable one.
    EXPECT_THROW(MivExec::executeTaskWithLaunchPath(entry, &params, 1), MivTaskLaunchException);
}

TEST_F(MivExecTasksTest, MissingPathOrProgramGivesNothing)
{
    const QString missing = m_folder.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(MivExec::executeTaskWithLaunchPath(QString(), nullptr, 1));
    for (const int mode : {0, 1, 3, 9})
        EXPECT_FALSE(MivExec::executeTaskWithLaunchPath(missing, nullptr, mode)) << mode;
    EXPECT_FALSE(MivExec::executeTaskWithLaunchPath(missing + QStringLiteral(".desktop"), nullptr, 3));

    // The entry itself exists and parses, but its program cannot be found. That counts as missing
    // and gives an empty result, not an exception.
    const QString notInstalled =
        write(QStringLiteral("gone.desktop"), "[Desktop Entry]\nExec=no-such-program-anywhere %f\n", false);
    EXPECT_FALSE(MivExec::executeTaskWithLaunchPath(notInstalled, nullptr, 0));
}

TEST_F(MivExecTasksTest, RefusedStartThrowsWithTheError)
{
    // The file exists but lacks the execute bit, so the system refuses the start with EACCES and
    // the exception has to carry that code.
    const QString plain = write(QStringLiteral("plain"), "echo\n", false);
    try {
        MivExec::executeTaskWithLaunchPath(plain, nullptr, 1);
        ADD_FAILURE() << "no exception";
    } catch (const MivTaskLaunchException& e) {
        EXPECT_TRUE(e.error().is(plat::kPosixErrorDomain, EACCES)) << e.what();
    }
    // An Exec line with an unclosed quote cannot be split into a command, which is reported by
    // throwing, unlike a program that is merely absent.
    const QString broken = write(QStringLiteral("broken.desktop"), "[Desktop Entry]\nExec=\"unterminated\n", false);
    EXPECT_THROW(MivExec::executeTaskWithLaunchPath(broken, nullptr, 0), MivTaskLaunchException);
}

// Zombie children of this process, by pid.
QList<pid_t> zombieChildren()
{
    QList<pid_t> zombies;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name in parentheses may itself contain spaces or brackets, so splitting starts two
        // characters after the last one. From "42 (a b) Z 7 ..." the fields begin with "Z", the
        // state, and "7", the parent's pid.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A process can vanish between the listing and the read; its text is then empty and the
        // size check skips it.
        if (fields.size() > 1 && fields[0] == "Z" && fields[1] == self.toLatin1())
            zombies << pid;
    }
    return zombies;
}

TEST_F(MivExecTasksTest, ToolsStartedWithoutWaitingLeaveNoZombies)
{
    QList<pid_t> pids;
    for (int i = 0; i < 5; ++i) {
        // The shell exits with 0 to 4 in turn, so failing tools have to be reaped as well as
        // successful ones.
        const QStringList params{QStringLiteral("-c"), QStringLiteral("exit %1").arg(i)};
        // Only the pid is kept; the returned process object is dropped at the end of the
        // statement, so reaping cannot depend on the caller holding it.
        pids << MivExec::executeTaskWithLaunchPath(QStringLiteral("/bin/true"), nullptr, 1)->pid();
        pids << MivExec::executeTaskWithLaunchPath(QStringLiteral("/bin/sh"), &params, 0)->pid();
    }
    // Nobody kept the processes. Each is gone once reaped (a zombie still
    // answers kill 0); the wait is bounded for a loaded machine.
    const auto deadline = plat::WaitClock::now() + 30s;
    auto anyLeft = [&] {
        for (pid_t pid : pids)
            if (::kill(pid, 0) == 0)
                return true;
        return false;
    };
    while (anyLeft() && plat::WaitClock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(anyLeft());
    // Looks at all children of the test process, not just the ten pids collected above.
    EXPECT_TRUE(zombieChildren().isEmpty());
}

} // namespace
