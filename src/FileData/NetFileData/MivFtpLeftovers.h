#pragma once

#include "platform/Mutex.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The temporaries that FTP uploads left on servers: an upload cut by a lost
// connection cannot remove its temporary while the server is out of reach.
// The next listing of, or upload into, the same folder on the same server
// removes those of this process (whatever connection it goes over), and a
// listing that shows the temporary of an upload whose process has ended
// removes that one too, as local copies sweep their folders: the names
// record their process (plat::OwnedTemporary).
class MivFtpLeftovers
{
public:
    static MivFtpLeftovers& instance();

    // The server and folder of a URL in folder form, without the password;
    // the same for every item and connection that reaches the folder.
    static QString folderKey(const QUrl& folderURL);

    // A temporary of this process that is still on the server.
    void add(const QUrl& folderURL, const QString& name);
    // Offers each of the folder's temporaries to remove, which answers
    // whether it is gone (removed, or refused for good); the rest wait for
    // the next operation in the folder.
    void removeIn(const QUrl& folderURL, const std::function<bool(const QString& name)>& remove);
    // Whether the folder has temporaries waiting.
    bool hasIn(const QUrl& folderURL) const;

    // A temporary whose name says that its process has ended.
    static bool isAbandoned(const QString& name);

private:
    MivFtpLeftovers() = default;

    mutable plat::Mutex m_mutex;
    QHash<QString, QStringList> m_names MIV_GUARDED_BY(m_mutex);
};
