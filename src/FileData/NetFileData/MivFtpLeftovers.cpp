/*
 * Keeps a process-wide table from server folder to the names of upload temporaries still to be
 * deleted there. Names enter through add; removeIn takes a folder's list out, offers each name to
 * the caller's function, and puts back those that are not gone. The table is read and changed
 * under m_mutex, which is free while the caller's function runs.
 */
#include "FileData/NetFileData/MivFtpLeftovers.h"

#include "platform/Log.h"
#include "platform/OwnedTemporary.h"

MivFtpLeftovers& MivFtpLeftovers::instance()
{
    // Never destroyed: uploads may end while the program exits.
    static auto* leftovers = new MivFtpLeftovers();
    return *leftovers;
}

QString MivFtpLeftovers::folderKey(const QUrl& folderURL)
{
    QString path = folderURL.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return QStringLiteral("%1://%2@%3:%4%5")
        .arg(folderURL.scheme().toLower(), folderURL.userName(QUrl::FullyEncoded), folderURL.host().toLower())
        .arg(folderURL.port(21))
        .arg(path);
}

void MivFtpLeftovers::add(const QUrl& folderURL, const QString& name)
{
    const QString key = folderKey(folderURL);
    MIV_LOG_WARN(QStringLiteral("FTP upload: the temporary %1 stays on the server until the next operation in %2")
                     .arg(name, key));
    plat::MutexLock guard(m_mutex);
    QStringList& names = m_names[key];
    if (!names.contains(name))
        names << name;
}

void MivFtpLeftovers::removeIn(const QUrl& folderURL, const std::function<bool(const QString& name)>& remove)
{
    const QString key = folderKey(folderURL);
    QStringList names;
    {
        plat::MutexLock guard(m_mutex);
        // Taking the list out keeps two operations from deleting the same names, and lets add go
        // on during slow server calls.
        names = m_names.take(key);
    }
    QStringList kept;
    for (const QString& name : names) {
        if (remove(name))
            MIV_LOG_INFO(QStringLiteral("FTP: removed the temporary %1 a cut upload left in %2").arg(name, key));
        else
            kept << name;
    }
    // Going on would make m_names[key] create an empty list, which hasIn would report as waiting.
    if (kept.isEmpty())
        return;
    plat::MutexLock guard(m_mutex);
    // An upload may have added names meanwhile, so the kept ones are merged in and do not replace
    // the list.
    QStringList& waiting = m_names[key];
    for (const QString& name : kept) {
        if (!waiting.contains(name))
            waiting << name;
    }
}

bool MivFtpLeftovers::hasIn(const QUrl& folderURL) const
{
    const QString key = folderKey(folderURL);
    plat::MutexLock guard(m_mutex);
    return m_names.contains(key);
}

bool MivFtpLeftovers::isAbandoned(const QString& name)
{
    const auto owner = plat::OwnedTemporary::ownerOfName(name);
    // A name without a readable owner, or with an owner in another state than Ended, does not
    // count as abandoned.
    return owner && plat::OwnedTemporary::liveness(*owner) == plat::OwnedTemporary::Liveness::Ended;
}
