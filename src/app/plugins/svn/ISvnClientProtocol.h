#pragma once

#include "app/plugins/svn/ISvnStatus.h"
#include "app/plugins/svn/MivSvnInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class ISvnAuthDelegate;
class ISvnClientDelegate;

// A Subversion client, as a client plug-in makes it. Every call is
// synchronous and runs on the calling thread. Commands answer a null text
// on success and the client's error text otherwise; error texts keep the
// client's error codes ("E155007: ...").
//
// Depths are Subversion's: 0 empty, 1 files, 2 immediates, 3 infinity; any
// other value leaves the depth to the client. The externals flag of checkout
// and update, when set, leaves externals out. A revision of -1 is the newest.
class ISvnClientProtocol
{
public:
    virtual ~ISvnClientProtocol() = default;

    // Whether the path lies in a working copy.
    virtual bool isManaged(const QString& path) = 0;
    // The path's own status record; null with the error text on failure.
    virtual ISvnStatusPtr statusForPath(const QString& path, QString* error) = 0;

    // Fills result with the status records under the path, the path's own
    // first. recurse: the whole tree, else the path and its direct members.
    // update: also ask the repository.
    virtual QString status(const QString& path, bool recurse, bool update, QList<ISvnStatusPtr>& result) = 0;
    virtual QString add(const QString& path, bool recurse) = 0;
    virtual QString commit(const QStringList& paths, const QString& message, bool recurse) = 0;
    virtual QString lock(const QStringList& paths, const QString& message) = 0;
    virtual QString unlock(const QStringList& paths) = 0;
    virtual QString revert(const QStringList& paths, bool recurse) = 0;
    virtual QString remove(const QStringList& paths, bool force) = 0;
    virtual QString cleanup(const QString& path) = 0;
    virtual QString info(const QString& path, bool recurse, bool update, QList<MivSvnInfo>& result) = 0;
    // The entries go to the delegate's logs(), newest first. from: -1 the
    // newest; to: 0 the oldest. strict: stop at a copy.
    virtual QString logsForPath(const QString& pathOrUrl, int limit, bool strict, bool inclMerged, qint64 from,
                                qint64 to) = 0;
    virtual QString checkout(const QString& path, const QString& url, qint64 depth, bool externals,
                             qint64 revision) = 0;
    virtual QString update(const QString& path, qint64 depth, bool externals, qint64 revision) = 0;

    // Whether checkout and update set file times from the last commit;
    // answers the flag before.
    virtual bool setLastCommitProperty(bool lastCommitTimes) = 0;

    // Neither is owned: the caller keeps them alive while it uses the client.
    virtual std::shared_ptr<ISvnClientDelegate> delegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<ISvnClientDelegate>& delegate) = 0;
    virtual void setAuthDelegate(const std::shared_ptr<ISvnAuthDelegate>& delegate) = 0;
};

using ISvnClientProtocolPtr = std::shared_ptr<ISvnClientProtocol>;
