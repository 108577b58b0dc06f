#pragma once

#include "FileData/Local/Notifier.h"
#include "FileData/Local/NotifierDelegate.h"
#include "platform/Mutex.h"

#include <QHash>
#include <QString>

#include <functional>
#include <future>
#include <memory>

// The badge kinds of a folder's members, from one status run per folder.
// Icons load on many workers at once; the first that asks for a member of a
// folder runs the folder's status, the others of that folder wait for its
// answer instead of running their own. The answer is kept until the folder
// is refreshed (forgetFolder) or a change event names the folder or one of
// its members (pathChanged, or the notifier over watched folders once
// watchChanges has been called). A member the folder's run does not report
// goes to the single query; in a folder outside any working copy only a
// member that may be a working copy of its own does.
class MivFolderStatusCache : public NotifierDelegate, public std::enable_shared_from_this<MivFolderStatusCache>
{
public:
    using Kinds = QHash<QString, int>;
    // A folder's run: the kinds of its members, and whether the folder lies
    // in a working copy at all.
    struct Answer
    {
        Kinds kinds;
        bool managed = false;
    };
    using FolderRun = std::function<Answer(const QString& folder)>;
    using SingleRun = std::function<int(const QString& path)>;
    // Whether a member of a folder outside any working copy may be a
    // working copy of its own (the only such member worth a query).
    using NestedRoot = std::function<bool(const QString& path)>;

    // Answers kept for at most this many folders; beyond it they start over.
    static constexpr qsizetype kMaxFolders = 256;

    static std::shared_ptr<MivFolderStatusCache> create(FolderRun folderRun, SingleRun singleRun,
                                                        NestedRoot nestedRoot);
    ~MivFolderStatusCache() override;

    // Hears the file-system events of every watched folder from now on.
    void watchChanges();

    // The kind of the path's badge. Waits for the folder's run (off the GUI
    // thread only).
    int kindForPath(const QString& path);
    void forgetFolder(const QString& folder);
    // Forgets the path (when it is a folder) and the folder that holds it.
    void pathChanged(const QString& path);

    // The folder runs made so far, for tests.
    int folderRuns() const;

    void handleEvent(const MivEventData& event, Notifier& notifier) override;

private:
    MivFolderStatusCache(FolderRun folderRun, SingleRun singleRun, NestedRoot nestedRoot);

    struct Entry
    {
        std::shared_future<Answer> answer;
        quint64 serial = 0;
    };

    static QString normalized(const QString& path);

    const FolderRun m_folderRun;
    const SingleRun m_singleRun;
    const NestedRoot m_nestedRoot;
    mutable plat::Mutex m_lock;
    QHash<QString, Entry> m_entries MIV_GUARDED_BY(m_lock);
    quint64 m_serial MIV_GUARDED_BY(m_lock) = 0;
    int m_runs MIV_GUARDED_BY(m_lock) = 0;
    NotifierPtr m_notifier MIV_GUARDED_BY(m_lock);
};
