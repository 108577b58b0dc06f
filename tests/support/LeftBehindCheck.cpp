#include "support/LeftBehindCheck.h"

#include "support/WaitUntil.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/MainDispatcher.h"
#include "platform/Path.h"
#include "platform/RemoveTree.h"
#include "platform/Umask.h"
#include "platform/WorkerPool.h"

#include <QDirIterator>
#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace mivtest {

namespace {

using Clock = std::chrono::steady_clock;

// How long a test's work may go on after the test returned. Work that
// finishes meanwhile (a worker unwinding after it posted its result) is
// fine; only work still running after this is left behind. Generous, for
// loaded machines: a passing run never waits for it.
constexpr std::chrono::seconds kSettleTime{30};

std::vector<LeftBehindCheck>& checksBeforeSettling()
{
    static std::vector<LeftBehindCheck> checks;
    return checks;
}

std::vector<LeftBehindCheck>& checksAfterSettling()
{
    static std::vector<LeftBehindCheck> checks;
    return checks;
}

QMap<QString, QString> environment()
{
    QMap<QString, QString> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QString text = QString::fromLocal8Bit(*entry);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals > 0)
            variables.insert(text.left(equals), text.mid(equals + 1));
    }
    return variables;
}

QString currentFolder()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? plat::Path::fromNative(QByteArray(buffer)) : QString();
}

// Every entry below the folder with what tells a change: kind, size, inode
// and modification time.
QMap<QString, QString> files(const QString& folder)
{
    QMap<QString, QString> entries;
    if (folder.isEmpty())
        return entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        if (plat::Path::lstat(path, &info) != 0)
            continue;
        entries.insert(path, QStringLiteral("%1 %2 %3 %4.%5")
                                 .arg(info.st_mode & S_IFMT)
                                 .arg(info.st_size)
                                 .arg(info.st_ino)
                                 .arg(info.st_mtim.tv_sec)
                                 .arg(info.st_mtim.tv_nsec));
    }
    return entries;
}

// Runs what is posted to the main thread so far.
void runMainQueue()
{
    plat::MainDispatcher* main = plat::MainDispatcher::instance();
    if (!main)
        return;
    if (main->isMainThread()) {
        bool reached = false;
        main->post([&reached] { reached = true; });
        waitUntil([&reached] { return reached; }, std::chrono::seconds(5));
        return;
    }
    std::mutex mutex;
    std::condition_variable condition;
    bool reached = false;
    main->post([&] {
        std::lock_guard lock(mutex);
        reached = true;
        condition.notify_all();
    });
    std::unique_lock lock(mutex);
    condition.wait_for(lock, std::chrono::seconds(5), [&] { return reached; });
}

void pause()
{
    if (plat::MainDispatcher::onMainThread())
        waitUntil([] { return false; }, std::chrono::milliseconds(5));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

QStringList settleWork()
{
    const auto deadline = Clock::now() + kSettleTime;
    for (;;) {
        runMainQueue();
        QStringList busy = plat::WorkerPool::busyWork();
        if (busy.isEmpty()) {
            // What the last task posted may start more work.
            runMainQueue();
            busy = plat::WorkerPool::busyWork();
            if (busy.isEmpty())
                return {};
        }
        if (Clock::now() >= deadline)
            return busy;
        pause();
    }
}

namespace {

class LeftBehindListener final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_environment = environment();
        m_folder = currentFolder();
        m_umask = plat::currentUmask();
        // ~/.ssh holds the known hosts: a test server's key trusted there
        // would meet the next server given the same port with another key
        // as a host whose identification changed.
        const QString home = m_environment.value(QStringLiteral("HOME"));
        m_settingsFolders = {m_environment.value(QStringLiteral("XDG_CONFIG_HOME")),
                             m_environment.value(QStringLiteral("XDG_DATA_HOME")),
                             home.isEmpty() ? QString() : home + QStringLiteral("/.ssh")};
        m_files.clear();
        for (const QString& folder : m_settingsFolders)
            m_files.insert(files(folder));
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QStringList found;
        if (MivErrorPresenter::hasPresentationHandler()) {
            found << QStringLiteral("an error presentation handler still installed");
            MivErrorPresenter::setPresentationHandler({});
        }
        for (const LeftBehindCheck& check : checksBeforeSettling())
            check(&found);

        std::mutex mutex;
        QStringList late;
        MivErrorPresenter::setPresentationHandler([&](const plat::Error& error) {
            std::lock_guard lock(mutex);
            late << error.localizedDescription();
        });
        const QStringList busy = settleWork();
        MivErrorPresenter::setPresentationHandler({});
        for (const QString& work : busy)
            found << QStringLiteral("work still running on a worker: %1").arg(work);
        {
            std::lock_guard lock(mutex);
            for (const QString& text : late)
                found << QStringLiteral("an error presented after the test ended: \"%1\"").arg(text);
        }

        for (const LeftBehindCheck& check : checksAfterSettling())
            check(&found);

        checkEnvironment(&found);
        cleanSettingsFolders(&found);

        if (!found.isEmpty())
            ADD_FAILURE() << "The test left behind:\n  " << found.join(QStringLiteral("\n  ")).toStdString();
    }

private:
    void checkEnvironment(QStringList* found)
    {
        const QMap<QString, QString> now = environment();
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it) {
            if (now.value(it.key(), QStringLiteral("\x01unset")) == it.value())
                continue;
            *found << QStringLiteral("the environment variable %1 changed").arg(it.key());
            ::setenv(it.key().toLocal8Bit().constData(), it.value().toLocal8Bit().constData(), 1);
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it) {
            if (m_environment.contains(it.key()))
                continue;
            *found << QStringLiteral("the environment variable %1 set").arg(it.key());
            ::unsetenv(it.key().toLocal8Bit().constData());
        }
        if (currentFolder() != m_folder) {
            *found << QStringLiteral("the working folder changed to %1").arg(currentFolder());
            if (::chdir(plat::Path::toNative(m_folder).constData()) != 0)
                *found << QStringLiteral("(the working folder could not be put back)");
        }
        const mode_t mask = plat::currentUmask();
        if (mask != m_umask) {
            *found << QStringLiteral("the umask changed to %1").arg(mask, 4, 8, QLatin1Char('0'));
            ::umask(m_umask);
        }
    }

    // The settings, data, keyring and known-hosts files a test made go after
    // it, so every test starts from the same empty folders: the program makes
    // them when it first needs them, in whichever test that is, and a setting
    // one test saved must never be what another reads. What a test changed or
    // removed of the files it found cannot be put back: that fails it.
    void cleanSettingsFolders(QStringList* found)
    {
        QMap<QString, QString> now;
        for (const QString& folder : m_settingsFolders)
            now.insert(files(folder));
        if (now == m_files)
            return;
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
            if (!now.contains(it.key()))
                *found << QStringLiteral("a removed file or folder %1").arg(it.key());
            else if (now.value(it.key()) != it.value() && !it.value().startsWith(QString::number(S_IFDIR) + u' '))
                *found << QStringLiteral("a changed file %1").arg(it.key());
        }
        const QStringList paths = now.keys();
        for (auto it = paths.crbegin(); it != paths.crend(); ++it) {
            if (!m_files.contains(*it))
                plat::removeTree(plat::Path::toNative(*it), plat::RemoveTreeMode::MakeWritable);
        }
    }

    QMap<QString, QString> m_environment;
    QString m_folder;
    mode_t m_umask = 022;
    QStringList m_settingsFolders;
    QMap<QString, QString> m_files;
};

} // namespace

void checkWhatTestsLeaveBehind()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftBehindListener);
}

void addLeftBehindCheckBeforeSettling(LeftBehindCheck check)
{
    checksBeforeSettling().push_back(std::move(check));
}

void addLeftBehindCheck(LeftBehindCheck check)
{
    checksAfterSettling().push_back(std::move(check));
}

} // namespace mivtest
