#include "FileData/NetFileData/MivSshUploader.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/Transfer/ReplaceByRename.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>
#include <cstring>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSshUploader", text); }

// Exclusive: the temporary's name is new, and nobody else's file is ever
// emptied under it.
constexpr unsigned long kTemporaryFlags = LIBSSH2_FXF_WRITE | LIBSSH2_FXF_CREAT | LIBSSH2_FXF_EXCL;
// Private while it fills: a reader who opened it meanwhile would keep
// reading what comes later, whatever mode it gets at the end.
constexpr long kTemporaryMode = 0600;
// The mode of an upload that replaces no file.
constexpr unsigned long kNewFileMode = 0644;
constexpr unsigned long kPermissionBits = 07777;

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray inFolder(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

} // namespace

std::shared_ptr<MivSshUploader> MivSshUploader::create(const std::shared_ptr<MivSshFileData>& item)
{
    return std::shared_ptr<MivSshUploader>(new MivSshUploader(item));
}

MivSshUploader::MivSshUploader(const std::shared_ptr<MivSshFileData>& item)
    : MivSshLoader(item, true)
    , m_targetPath(withoutTrailingSlashes(item->serverPath()))
    , m_folderPath(folderOf(m_targetPath))
    , m_temporaryName(plat::Path::toNative(ReplaceByRename::temporaryName()))
{
}

QByteArray MivSshUploader::temporaryPath() const { return inFolder(m_folderPath, m_temporaryName); }

bool MivSshUploader::open(quint64, const MivCopyContextPtr& context)
{
    if (m_opened || !openConnection(context))
        return false;
    if (!openHandle(temporaryPath(), kTemporaryFlags, kTemporaryMode, "[SSH Uploader] Open file error"))
        return false;
    m_opened = true;
    return true;
}

qint64 MivSshUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    if (!handle() || !connection() || !buffer)
        return -1;
    if (offset >= length)
        return 0;
    if (m_window.empty())
        m_window.resize(size_t(2 * kWriteWindow));
    const qint64 count = std::min(length - offset, kWriteWindow);
    if (const int failed = drainTo(kWriteWindow - count + 1); failed < 0)
        return failed;
    if (m_end + count > qint64(m_window.size())) {
        std::memmove(m_window.data(), m_window.data() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    std::memcpy(m_window.data() + m_end, buffer + offset, size_t(count));
    m_end += count;
    return count;
}

int MivSshUploader::sendWindow()
{
    const MivSshConnection::Handle open = handle();
    const MivSshConnectionPtr connection = this->connection();
    if (!open || !connection)
        return -1;
    int written = connection->write(open, m_window.data() + m_begin, size_t(m_end - m_begin));
    // libssh2 answers 0 only for nothing to send: never loop on it.
    if (written == 0)
        written = LIBSSH2_ERROR_SFTP_PROTOCOL;
    if (written < 0) {
        keepError(written, "libssh2_sftp_write");
        return written;
    }
    m_begin += written;
    return written;
}

int MivSshUploader::drainTo(qint64 limit)
{
    while (m_end - m_begin >= limit && m_end > m_begin) {
        if (const int sent = sendWindow(); sent < 0)
            return sent;
    }
    return 0;
}

void MivSshUploader::processFinishWithSource(const MivFileDataPtr&, bool result)
{
    if (!m_opened || m_settled)
        return;
    m_settled = true;
    // The server has every byte once it answered the close.
    if (result && drainTo(1) < 0)
        result = false;
    const int closed = closeHandle();
    if (result && closed != 0)
        keepError(closed, "libssh2_sftp_close_handle");
    if (!result || closed != 0) {
        discard();
        return;
    }
    // A failed commit has removed the temporary itself, unless it holds the
    // only copy of the new file left.
    plat::Error failure;
    if (commit(&failure))
        return;
    if (failure.isNull())
        failure =
            MivErrorPresenter::makeFileOperationErrorWithCode(-1, tr("The uploaded file could not be put in place."));
    setRemError(failure);
}

void MivSshUploader::close()
{
    if (m_opened && !m_settled) {
        m_settled = true;
        closeHandle();
        discard();
    }
    MivSshLoader::close();
}

bool MivSshUploader::commit(plat::Error* error)
{
    const MivSshConnectionPtr connection = this->connection();
    if (!connection)
        return false;
    const QByteArray temporary = temporaryPath();
    // The complete file takes its mode before its name: a replaced file's
    // own, as it would have kept written over in place, else a new upload's.
    LIBSSH2_SFTP_ATTRIBUTES mode{};
    mode.flags = LIBSSH2_SFTP_ATTR_PERMISSIONS;
    mode.permissions = kNewFileMode;
    LIBSSH2_SFTP_ATTRIBUTES old{};
    if (connection->attributesForPath(m_targetPath, &old) == 0 && (old.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS)
        && (old.permissions & LIBSSH2_SFTP_S_IFMT) == LIBSSH2_SFTP_S_IFREG)
        mode.permissions = old.permissions & kPermissionBits;
    if (connection->setAttributesForPath(temporary, &mode) != 0)
        MIV_LOG_WARN(QStringLiteral("SFTP upload: %1 keeps the temporary's mode 0600")
                         .arg(plat::Path::fromNative(m_targetPath)));
    // Paths travel through the lossless pair: a name that is no UTF-8 comes
    // back as the same bytes.
    const auto native = [](const QString& path) { return plat::Path::toNative(path); };
    ReplaceByRename replace;
    replace.rename = [&](const QString& from, const QString& to, plat::Error* failure) {
        return connection->rename(native(from), native(to), failure);
    };
    replace.remove = [&](const QString& path) { return connection->removeForPath(native(path), false, nullptr); };
    replace.exists = [&](const QString& path) { return connection->checkExists(native(path)); };
    const QString aside =
        plat::Path::fromNative(inFolder(m_folderPath, plat::Path::toNative(ReplaceByRename::temporaryName())));
    return replace.commit(plat::Path::fromNative(temporary), plat::Path::fromNative(m_targetPath), aside, error);
}

void MivSshUploader::discard()
{
    const MivSshConnectionPtr connection = this->connection();
    if (!connection)
        return;
    // A session the server dropped in the middle is set up anew for it.
    if (!connection->connected() && !m_item->reconnect(connection, m_item->timeoutValue(), nullptr))
        return;
    const QByteArray temporary = temporaryPath();
    if (connection->checkExists(temporary) && !connection->removeForPath(temporary, false, nullptr))
        MIV_LOG_WARN(QStringLiteral("SFTP upload: the temporary %1 could not be removed")
                         .arg(plat::Path::fromNative(temporary)));
}
