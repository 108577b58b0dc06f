#include "support/TestEnvironment.h"

#include "platform/IcuLocale.h"
#include "platform/RemoveTree.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

extern char** environ;

namespace mivtest {

namespace {
QString g_root;

QAtomicInt g_cleanUps;

void setEnv(const char* name, const QString& value)
{
    ::setenv(name, value.toLocal8Bit().constData(), 1);
}

QString cleanUpFolder() { return g_root + QStringLiteral("/.clean-up-if-killed"); }

// Run by the guard: it ignores the signals a time limit sends to the run's
// process group, reads its standard input until this process's end closes
// the pipe, runs each registered command (one argument a line) and removes
// the folder unless it is to be kept.
const char* const kGuardScript = R"(trap '' TERM INT HUP QUIT
cat >/dev/null
for f in "$1"/.clean-up-if-killed/*; do
  [ -f "$f" ] || continue
  ( IFS='
'; set -f; $(cat "$f") ) >/dev/null 2>&1 </dev/null
done
if [ "$2" != keep ] && [ -d "$1" ]; then
  chmod -R u+rwX "$1" 2>/dev/null
  rm -rf "$1"
fi
)";
} // namespace

TestEnvironment::TestEnvironment()
{
    signal(SIGPIPE, SIG_IGN);

    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mivo-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create the test folder");
    m_root = QString::fromLocal8Bit(pattern.c_str());
    g_root = m_root;

    const QString home = m_root + QStringLiteral("/home");
    const QString runtime = m_root + QStringLiteral("/run");
    QDir().mkpath(home);
    QDir().mkpath(runtime);
    const QString tmp = m_root + QStringLiteral("/tmp");
    QDir().mkpath(tmp);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    startGuard();
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", runtime);
    setEnv("TMPDIR", tmp);
    setEnv("TZ", QStringLiteral("UTC"));
    ::tzset();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Passwords go to the file store in the test's own folder, never to the
    // Secret Service of a desktop the tests run on; tests of the choice set
    // their own value.
    ::setenv("MIVO_KEYRING", "file", 0);
    ::setenv("ICU_LOCALE", "en_US", 1);
    // ICU reads no ICU_LOCALE variable: pin its default locale itself, before
    // any thread formats or compares texts.
    plat::setIcuDefaultLocale(QStringLiteral("en_US"));

    // The programs the tests run (bsdtar, git, the servers) get the test's
    // own UTF-8 locale: a machine without LANG gives them "C", in which
    // bsdtar writes "ж.txt" into a 7z archive as two unknown characters.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    if (std::string(nl_langinfo(CODESET)) != "UTF-8")
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

TestEnvironment::~TestEnvironment()
{
    // Tests leave names that are no UTF-8 and folders they made read-only,
    // which QDir cannot remove: the walk goes by bytes and opens what it
    // must, so no run leaves its folder behind in /tmp.
    // Clean-ups still registered (a fixture kept for the whole run) are the
    // guard's to run once this process is gone; it removes the folder then.
    if (m_root.isEmpty() || std::getenv("MIVO_KEEP_TEST_FOLDER") ||
        !QDir(cleanUpFolder()).isEmpty(QDir::Files | QDir::Hidden | QDir::System))
        return;
    plat::removeTree(m_root.toLocal8Bit(), plat::RemoveTreeMode::MakeWritable);
}

QString TestEnvironment::root()
{
    return g_root;
}

void TestEnvironment::startGuard()
{
    QDir().mkpath(cleanUpFolder());
    // The write end stays in this process alone (close-on-exec, so no
    // program the tests start holds it open): its end is this process's end.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the time limit's signals to the run's process
    // group do not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const QByteArray folder = m_root.toLocal8Bit();
    const QByteArray keep = std::getenv("MIVO_KEEP_TEST_FOLDER") ? "keep" : "remove";
    const char* argv[] = {"/bin/sh", "-c", kGuardScript, "mivo-test-guard", folder.constData(), keep.constData(),
                          nullptr};
    pid_t pid = 0;
    ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[0]);
    // Never closed by hand: the process's end closes it. The guard, no
    // child of a thread that waits for it, is reaped by init once this
    // process is gone; until then it sleeps in its read.
    (void)fds[1];
}

QString TestEnvironment::cleanUpIfKilled(const QStringList& command)
{
    if (g_root.isEmpty())
        return QString();
    const QString file = cleanUpFolder() + QStringLiteral("/%1-%2").arg(::getpid()).arg(g_cleanUps.fetchAndAddRelaxed(1));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    out.write(command.join(QLatin1Char('\n')).toLocal8Bit());
    return file;
}

void TestEnvironment::withdrawCleanUp(const QString& registration)
{
    if (!registration.isEmpty())
        QFile::remove(registration);
}

QString TestEnvironment::stopIfKilled(qint64 pid)
{
    return cleanUpIfKilled({QStringLiteral("kill"), QStringLiteral("-TERM"), QString::number(pid)});
}

} // namespace mivtest
