#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/plugins/svn/ISvnClientProtocol.h"
#include "app/plugins/svn/MivSvnInfo.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ISvnClientFactory;
class MivSvnClientRegistry;

// Stands between the program and the Subversion client plug-ins. The class
// knows the plug-ins found on this machine (MivSvnClientRegistry::shared())
// and the badge image of each status kind; an instance loads the client the
// settings choose (svnVersion) when it is made and keeps it. It picks the
// entries each command may act on, reduces a folder's status records to one
// kind for its badge, and turns the client's error texts into errors of
// "com.quorvex.SvnErrorDomain", code -100. Without a client every query
// answers as for a path outside any working copy and every command does
// nothing. No lock: the client is set when the instance is made (or by
// setSvnClient before it is shared); calls run on the caller's thread and
// wait for svn, so they belong on a worker.
class MivSvnDataManager
{
public:
    static constexpr const char* kErrorDomain = "com.quorvex.SvnErrorDomain";
    static constexpr qint64 kErrorCode = -100;

    // The description of each client plug-in, in the order found
    // (duplicates kept). A provider set for tests answers instead.
    static QStringList availablePlugins();
    static void setAvailablePluginsProvider(std::function<QStringList()> provider);

    // The badge of a status kind: a resource image of the program.
    static MivIconDescriptorPtr statusImage(int kind);
    // The resource's file name ("ModifiedIcon.png").
    static QString statusImageName(int kind);

    // The client that the setting svnVersion names, from the process's registry.
    MivSvnDataManager();
    // The client of that description from the given registry, which must
    // outlive the manager.
    MivSvnDataManager(const MivSvnClientRegistry& registry, const QString& description);

    // Of several plug-ins with the description the one found last serves. A
    // null description, or one no plug-in gives, leaves the client unchanged
    // (none for a new manager).
    void loadPluginBundle(const QString& description);

    ISvnClientProtocolPtr svnClient() const { return m_svnClient; }
    void setSvnClient(ISvnClientProtocolPtr client) { m_svnClient = std::move(client); }
    // The plug-in file of the client and its factory; empty without a client.
    QString currentBundle() const { return m_currentBundle; }
    ISvnClientFactory* currentFactory() const { return m_currentFactory; }

    bool isPathManaged(const QString& path) const;
    // The kind for the path's badge; 0 outside a working copy or when the
    // query failed.
    int textStatus(const QString& path) const;
    // The badge kinds of the folder's members by name, from one status run
    // of the folder: each as textStatus would answer it. A member svn does
    // not report is missing (textStatus answers it); empty outside a
    // working copy or when the query failed.
    QHash<QString, int> textStatusesInFolder(const QString& folder) const;
    // A path's records (its own first) reduced to one badge kind.
    static int reduceStatus(const QList<ISvnStatusPtr>& records);

    // The records under the path (recursively) whose text kind or property
    // kind is listed, in the client's order; empty when the path is not in a
    // working copy or the query failed (the error then set).
    QList<ISvnStatusPtr> filesWithStatuses(const QList<int>& textKinds, const QList<int>& propKinds,
                                           const QString& path, plat::Error* error) const;
    // What each command may act on; nullopt when the path is not in a
    // working copy.
    std::optional<QList<ISvnStatusPtr>> selectFilesToAddInPath(const QString& path, plat::Error* error) const;
    std::optional<QList<ISvnStatusPtr>> selectFilesToLockPath(const QString& path, plat::Error* error) const;
    std::optional<QList<ISvnStatusPtr>> selectFilesToCommitPath(const QString& path, plat::Error* error) const;
    std::optional<QList<ISvnStatusPtr>> selectFilesToRevertPath(const QString& path, plat::Error* error) const;

    // Commands: a null error on success. Add and clean-up go path by path
    // and stop at the first failure; the others pass the whole list.
    plat::Error addFilesInPath(const QStringList& paths) const;
    plat::Error commitFilesInPath(const QStringList& paths, const QString& message) const;
    plat::Error lockFilesInPath(const QStringList& paths, const QString& message) const;
    plat::Error unlockFilesInPath(const QStringList& paths) const;
    plat::Error revertFilesInPath(const QStringList& paths) const;
    plat::Error removeFilesInPath(const QStringList& paths) const;
    plat::Error cleanUpPaths(const QStringList& paths) const;
    // Only into a folder that is no working copy yet; otherwise nothing.
    plat::Error checkout(const QString& path, const QString& url, bool ignoreExternals, qint64 depth,
                         qint64 revision) const;
    // Only a working copy; otherwise nothing.
    plat::Error update(const QString& path, bool ignoreExternals, qint64 depth, qint64 revision) const;
    // The entries go to the client's delegate. A negative first revision
    // takes the stored one ("SVN_LOGS_FROM_REV"); a count of 0 or less asks
    // for 100.
    plat::Error loadLogForPath(const QString& pathOrUrl, qint64 fromRev, int count) const;
    plat::Error loadInfoForPath(const QString& path, QList<MivSvnInfo>& result) const;

    static plat::Error makeError(const QString& text);

private:
    std::optional<QList<ISvnStatusPtr>> selectFiles(const QList<int>& textKinds, const QList<int>& propKinds,
                                                    const QString& path, plat::Error* error) const;
    plat::Error failed(const char* operation, const QString& text) const;
    static void logStatusError(const QString& error);

    const MivSvnClientRegistry* m_registry;
    QString m_currentBundle;
    ISvnClientFactory* m_currentFactory = nullptr;
    ISvnClientProtocolPtr m_svnClient;
};
