#include "FileData/NetFileData/MivSshLoader.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>

#include <libssh2.h>
#include <libssh2_sftp.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSshLoader", text); }

const QString kConnectionKey = QStringLiteral("connection");
const QString kLocalKey = QStringLiteral("local");

} // namespace

MivSshLoader::MivSshLoader(const std::shared_ptr<MivSshFileData>& item, bool out)
    : MivFileLoader(item, out)
    , m_item(item)
{
}

MivSshLoader::~MivSshLoader() = default;

MivSshConnectionPtr MivSshLoader::connection() const
{
    plat::MutexLock lock(m_mutex);
    return m_connection;
}

MivSshConnection::Handle MivSshLoader::handle() const
{
    plat::MutexLock lock(m_mutex);
    return m_handle;
}

bool MivSshLoader::openConnection(const MivCopyContextPtr& context)
{
    MivSshConnectionPtr chosen;
    bool owned = false;
    {
        // Two loaders of one context never make two connections.
        static plat::Mutex choosing;
        plat::MutexLock lock(choosing);
        chosen = MivSshFileData::contextConnection(context);
        if (!chosen) {
            if (context && context->values().contains(kLocalKey))
                chosen = m_item->con();
            if (!chosen)
                chosen = std::make_shared<MivSshConnection>();
            if (context)
                context->setValue(kConnectionKey, QVariant::fromValue(chosen));
            else
                owned = true;
        }
    }
    {
        plat::MutexLock lock(m_mutex);
        m_connection = chosen;
        m_ownsConnection = owned;
    }
    plat::Error failure;
    if (m_item->reconnect(chosen, m_item->timeoutValue(), &failure))
        return true;
    MIV_LOG_ERROR(QStringLiteral("SFTP transfer of %1: no connection: %2")
                      .arg(m_item->description(), failure.description()));
    if (failure.isNull())
        failure = MivErrorPresenter::makeFileOperationErrorWithCode(-128, tr("The connection was not set up."));
    setRemError(failure);
    return false;
}

bool MivSshLoader::openHandle(const QByteArray& path, unsigned long flags, long mode, const char* logText)
{
    const MivSshConnectionPtr connection = this->connection();
    if (!connection)
        return false;
    const MivSshConnection::Handle opened = connection->openHandleFor(path, flags, mode, LIBSSH2_SFTP_OPENFILE);
    if (!opened) {
        plat::Error failure;
        if (!connection->makeSshError(&failure))
            connection->processResultCode(LIBSSH2_ERROR_SOCKET_DISCONNECT, "libssh2_sftp_open_ex", &failure);
        MIV_LOG_ERROR(QStringLiteral("%1: %2").arg(QLatin1String(logText), failure.description()));
        setRemError(failure);
        return false;
    }
    plat::MutexLock lock(m_mutex);
    m_handle = opened;
    return true;
}

int MivSshLoader::closeHandle()
{
    MivSshConnectionPtr connection;
    MivSshConnection::Handle open;
    {
        plat::MutexLock lock(m_mutex);
        connection = m_connection;
        open = m_handle;
        m_handle = {};
    }
    return connection && open ? connection->closeHandle(open) : 0;
}

void MivSshLoader::keepError(int code, const char* function)
{
    const MivSshConnectionPtr connection = this->connection();
    plat::Error failure;
    if (connection)
        connection->processResultCode(code, function, &failure);
    // libssh2 reads the server's acknowledgements while it writes, so a
    // connection lost in the middle of an upload comes as a receiving
    // problem: the user was sending.
    if (m_out && !failure.isNull() && MivSshConnection::isBrokenSessionCode(int(failure.code())))
        failure = plat::Error(failure.domain(), failure.code(), tr("SFTP data sending problem. Connection lost."));
    if (!failure.isNull() && remError().isNull())
        setRemError(failure);
}

bool MivSshLoader::fillLastError(plat::Error* error)
{
    // Only the error kept at a failed step counts. libssh2 keeps a session's
    // last error until the next one and a successful call never clears it,
    // so it may be left over from a request that was allowed to fail (the
    // copier's look for a target that is not there yet) and would fail a
    // transfer whose every step succeeded.
    return MivFileLoader::fillLastError(error);
}

void MivSshLoader::close()
{
    closeHandle();
    MivSshConnectionPtr connection;
    bool owned = false;
    {
        plat::MutexLock lock(m_mutex);
        connection = std::move(m_connection);
        owned = m_ownsConnection;
        m_connection = nullptr;
    }
    if (owned && connection)
        connection->disconnect();
}
