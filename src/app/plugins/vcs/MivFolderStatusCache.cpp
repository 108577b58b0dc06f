/*
 * Keeps one status answer per folder, so that asking for many names in a folder costs one folder
 * run. The first caller for a folder enters a shared future under m_lock and does the run
 * unlocked, while later callers wait on that future. Change events and forgetFolder drop entries,
 * and the next question runs again.
 */
#include "app/plugins/vcs/MivFolderStatusCache.h"

#include "FileData/Local/MivEventData.h"
#include "FileData/Local/MivWatchdog.h"

#include <QFileInfo>

namespace {

// Every change a badge can follow: a member made, removed, written, renamed.
constexpr quint32 kNotifierFlags = 0xF7;

} // namespace

// The object must be owned by a shared_ptr before watchChanges is called, which hands out
// weak_from_this().
std::shared_ptr<MivFolderStatusCache> MivFolderStatusCache::create(FolderRun folderRun, SingleRun singleRun,
                                                                   NestedRoot nestedRoot)
{
    return std::shared_ptr<MivFolderStatusCache>(
        new MivFolderStatusCache(std::move(folderRun), std::move(singleRun), std::move(nestedRoot)));
}

MivFolderStatusCache::MivFolderStatusCache(FolderRun folderRun, SingleRun singleRun, NestedRoot nestedRoot)
    : m_folderRun(std::move(folderRun))
    , m_singleRun(std::move(singleRun))
    , m_nestedRoot(std::move(nestedRoot))
{
}

MivFolderStatusCache::~MivFolderStatusCache()
{
    NotifierPtr notifier;
    {
        plat::MutexLock lock(m_lock);
        // Taken out under the lock but unregistered after it is released, so m_lock is not held
        // during the call into the watchdog.
        notifier = std::move(m_notifier);
    }
    if (notifier)
        MivWatchdog::sharedInstance().unregisterNotifier(notifier);
}

void MivFolderStatusCache::watchChanges()
{
    NotifierPtr fresh = Notifier::createOverWatchedFolders(weak_from_this(), std::any(), kNotifierFlags);
    fresh->setDebug(false);
    fresh->setFiltered(false);
    NotifierPtr old;
    {
        plat::MutexLock lock(m_lock);
        // A second call replaces the first notifier, which is then unregistered.
        old = std::exchange(m_notifier, fresh);
    }
    if (old)
        MivWatchdog::sharedInstance().unregisterNotifier(old);
    MivWatchdog::sharedInstance().registerNotifier(fresh);
}

QString MivFolderStatusCache::normalized(const QString& path)
{
    QString result = path;
    while (result.size() > 1 && result.endsWith(QLatin1Char('/')))
        result.chop(1);
    return result;
}

int MivFolderStatusCache::kindForPath(const QString& path)
{
    const QString full = normalized(path);
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || full == QLatin1String("/"))
        return m_singleRun(full);
    // For "/a" the slash is at 0, so the folder is "/" and the name "a".
    const QString folder = slash == 0 ? QStringLiteral("/") : full.left(slash);
    const QString name = full.mid(slash + 1);

    std::shared_future<Answer> kinds;
    std::promise<Answer> promise;
    quint64 serial = 0;
    {
        plat::MutexLock lock(m_lock);
        if (const auto found = m_entries.constFind(folder); found != m_entries.cend()) {
            kinds = found->answer;
        } else {
            // A full cache is emptied whole. Callers still waiting hold their own copy of the
            // future and get their answer.
            if (m_entries.size() >= kMaxFolders)
                m_entries.clear();
            // Counted up before use, so it is not 0 for the caller that has to do the run.
            serial = ++m_serial;
            kinds = promise.get_future().share();
            m_entries.insert(folder, Entry{kinds, serial});
            ++m_runs;
        }
    }
    if (serial != 0) {
        // The waiters of this folder are answered even when the run throws;
        // such an answer is not kept.
        Answer result;
        bool failed = false;
        try {
            result = m_folderRun(folder);
        } catch (...) {
            failed = true;
        }
        if (failed) {
            plat::MutexLock lock(m_lock);
            // If the folder was forgotten meanwhile and entered again by a newer run, the serials
            // differ and the newer entry stays.
            if (const auto found = m_entries.constFind(folder); found != m_entries.cend() && found->serial == serial)
                m_entries.erase(found);
        }
        promise.set_value(std::move(result));
    }
    const Answer& answer = kinds.get();
    if (const auto found = answer.kinds.constFind(name); found != answer.kinds.cend())
        return *found;
    // Reached when the folder's answer lacks the name. Outside a working copy only a nested root
    // is worth a run of its own, whose result is not cached.
    if (!answer.managed && !m_nestedRoot(full))
        return 0;
    return m_singleRun(full);
}

void MivFolderStatusCache::forgetFolder(const QString& folder)
{
    const QString key = normalized(folder);
    plat::MutexLock lock(m_lock);
    m_entries.remove(key);
}

void MivFolderStatusCache::pathChanged(const QString& path)
{
    const QString full = normalized(path);
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    plat::MutexLock lock(m_lock);
    // A changed "/a/b" may be a folder with an answer of its own and is also a name in the answer
    // for "/a", so both go.
    m_entries.remove(full);
    if (slash >= 0)
        m_entries.remove(slash == 0 ? QStringLiteral("/") : full.left(slash));
}

int MivFolderStatusCache::folderRuns() const
{
    plat::MutexLock lock(m_lock);
    return m_runs;
}

void MivFolderStatusCache::handleEvent(const MivEventData& event, Notifier&) { pathChanged(event.path()); }
