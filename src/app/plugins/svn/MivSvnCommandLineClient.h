#pragma once

#include "app/plugins/svn/ISvnClientProtocol.h"
#include "app/plugins/svn/MivSvnOutputLines.h"

#include <QByteArray>

#include "platform/Mutex.h"
#include <atomic>
#include <memory>

class IMivSvnClientHost;

// The shipped client: runs the svn program for every call, never
// interactively and never keeping credentials. Status, info and log are read
// from svn's XML; the lines of the other commands become progress records.
// Paths follow "--" and get a trailing "@" when they hold one, so no name is
// taken for an option or a revision. A password goes to svn on standard
// input only. An authorisation or certificate failure asks the auth
// delegate and tries once more; cancelling (the delegate's cancel, polled
// while svn runs) ends svn and whatever it started.
class MivSvnCommandLineClient : public ISvnClientProtocol
{
public:
    // host outlives the client. program: the svn program's name or path.
    explicit MivSvnCommandLineClient(IMivSvnClientHost* host, QString program = QStringLiteral("svn"));

    bool isManaged(const QString& path) override;
    ISvnStatusPtr statusForPath(const QString& path, QString* error) override;
    QString status(const QString& path, bool recurse, bool update, QList<ISvnStatusPtr>& result) override;
    QString add(const QString& path, bool recurse) override;
    QString commit(const QStringList& paths, const QString& message, bool recurse) override;
    QString lock(const QStringList& paths, const QString& message) override;
    QString unlock(const QStringList& paths) override;
    QString revert(const QStringList& paths, bool recurse) override;
    QString remove(const QStringList& paths, bool force) override;
    QString cleanup(const QString& path) override;
    QString info(const QString& path, bool recurse, bool update, QList<MivSvnInfo>& result) override;
    QString logsForPath(const QString& pathOrUrl, int limit, bool strict, bool inclMerged, qint64 from,
                        qint64 to) override;
    QString checkout(const QString& path, const QString& url, qint64 depth, bool externals, qint64 revision) override;
    QString update(const QString& path, qint64 depth, bool externals, qint64 revision) override;
    bool setLastCommitProperty(bool lastCommitTimes) override;
    std::shared_ptr<ISvnClientDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<ISvnClientDelegate>& delegate) override;
    void setAuthDelegate(const std::shared_ptr<ISvnAuthDelegate>& delegate) override;

    // A path as svn takes it after "--": a trailing "@" when it holds one.
    static QString pegged(const QString& path);
    // The folder that holds the working copy's administrative folder, at or
    // above the path; null when there is none.
    static QString workingCopyRoot(const QString& path);

private:
    struct Result
    {
        QByteArray output;
        QString error; // null on success
    };

    // Runs svn with the arguments (options first; the caller adds "--" and
    // the targets). Asks the auth delegate and retries once on an
    // authorisation or certificate failure.
    Result run(QStringList arguments);
    Result runOnce(const QStringList& arguments, const QByteArray& input);
    // Runs a command whose lines are progress, and reports them.
    QString runReporting(MivSvnOutputLines::Command command, QStringList arguments);
    QStringList commitTimesOption() const;

    IMivSvnClientHost* m_host;
    QString m_program;
    std::atomic<bool> m_lastCommitTimes{false};
    mutable plat::Mutex m_delegatesLock;
    std::weak_ptr<ISvnClientDelegate> m_delegate MIV_GUARDED_BY(m_delegatesLock);
    std::weak_ptr<ISvnAuthDelegate> m_authDelegate MIV_GUARDED_BY(m_delegatesLock);
};
