#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshConnection_Private.h"
#include "platform/Log.h"

#include <libssh2_sftp.h>

using MivSshPrivate::tr;

QString MivSshConnection::sftpStatusText(unsigned long status)
{
    switch (status) {
    case LIBSSH2_FX_NO_SUCH_FILE:
        return tr("No such file or directory");
    case LIBSSH2_FX_PERMISSION_DENIED:
        return tr("Permission denied");
    case LIBSSH2_FX_FAILURE:
        return tr("Operation failed");
    case LIBSSH2_FX_BAD_MESSAGE:
        return tr("Bad message from SFTP server");
    case LIBSSH2_FX_NO_CONNECTION:
        return tr("Not connected to SFTP server");
    case LIBSSH2_FX_CONNECTION_LOST:
        return tr("Connection to SFTP server lost");
    case LIBSSH2_FX_OP_UNSUPPORTED:
        return tr("Operation not supported by SFTP server");
    case LIBSSH2_FX_INVALID_HANDLE:
        return tr("Invalid handle");
    case LIBSSH2_FX_NO_SUCH_PATH:
        return tr("No such file or directory");
    case LIBSSH2_FX_FILE_ALREADY_EXISTS:
        return tr("File already exists");
    case LIBSSH2_FX_WRITE_PROTECT:
        return tr("File is write protected");
    case LIBSSH2_FX_NO_MEDIA:
        return tr("No media");
    case LIBSSH2_FX_NO_SPACE_ON_FILESYSTEM:
        return tr("Disk full");
    case LIBSSH2_FX_QUOTA_EXCEEDED:
        return tr("User quota exceeded");
    case LIBSSH2_FX_UNKNOWN_PRINCIPAL:
        return tr("Unknown principle");
    case LIBSSH2_FX_LOCK_CONFLICT:
        return tr("File lock conflict");
    case LIBSSH2_FX_DIR_NOT_EMPTY:
        return tr("Directory not empty");
    case LIBSSH2_FX_NOT_A_DIRECTORY:
        return tr("Not a directory");
    case LIBSSH2_FX_INVALID_FILENAME:
        return tr("Invalid filename");
    case LIBSSH2_FX_LINK_LOOP:
        return tr("Link points to itself");
    default:
        return QString();
    }
}

plat::Error MivSshConnection::sshErrorFor(int sessionCode, const QString& sessionMessage, bool hasChannel,
                                          unsigned long sftpStatus)
{
    QVariantMap userInfo;
    const bool statusRecorded = hasChannel && sftpStatus != 0;
    if (statusRecorded) {
        userInfo.insert(QString::fromLatin1(MivSshFileErrorDomain), qulonglong(sftpStatus));
        MIV_LOG_WARN(QStringLiteral("SFTP error: %1").arg(sftpStatus));
    } else if (sessionCode == 0 || sessionCode == LIBSSH2_ERROR_EAGAIN) {
        MIV_LOG_DEBUG(QStringLiteral("SSH: No error detected: %1").arg(sessionCode));
        return plat::Error();
    }
    MIV_LOG_WARN(QStringLiteral("SFTP error: %1, SESSION ERROR: %2").arg(sftpStatus).arg(sessionCode));
    qint64 code = sessionCode;
    QString text;
    if (sessionCode == LIBSSH2_ERROR_SFTP_PROTOCOL) {
        if (statusRecorded) {
            code = qint64(sftpStatus);
            text = sftpStatusText(sftpStatus);
        }
    } else if (sessionCode == LIBSSH2_ERROR_SOCKET_RECV) {
        text = tr("SFTP data receiving problem. Connection lost.");
    } else {
        text = sessionMessage;
    }
    if (text.isEmpty())
        text = tr("SSH operation failed - error code: (%1)").arg(code);
    else if (code == LIBSSH2_ERROR_INVAL && text == QLatin1String("session not authenticated yet"))
        code = LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    userInfo.insert(QString::fromLatin1(plat::kLocalizedDescriptionKey), text);
    MIV_LOG_WARN(QStringLiteral("SSH session failed (error %1): %2").arg(code).arg(text));
    return plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), code, userInfo);
}

plat::Error MivSshConnection::keyExchangeError(int code)
{
    QStringList types;
    {
        plat::RecursiveMutexLock hold(m_lock);
        const char** offered = nullptr;
        const int count = m_session ? libssh2_session_supported_algs(m_session, LIBSSH2_METHOD_HOSTKEY, &offered) : 0;
        for (int i = 0; i < count && offered; ++i) {
            const QString name = QString::fromLatin1(offered[i]);
            // Certificates are not checked against the file, DSS keys are
            // refused.
            if (!name.contains(QLatin1String("-cert-")) && name != QLatin1String("ssh-dss"))
                types.append(name);
        }
        if (offered)
            libssh2_free(m_session, offered);
    }
    const QString text =
        tr("Unable to agree with the server on how to connect: it offers no key exchange, cipher or host-key type "
           "that this program can use. Host keys this program can check: %1. A server whose only host key is RSA "
           "offers it as rsa-sha2-256 or rsa-sha2-512, which this program cannot check; such a server works when it "
           "also offers an Ed25519 or ECDSA host key, or ssh-rsa.")
            .arg(types.join(QLatin1String(", ")));
    return plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), code, text);
}

bool MivSshConnection::makeSshError(plat::Error* error)
{
    int code = 0;
    QString message;
    bool hasChannel = false;
    unsigned long status = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        if (m_session) {
            char* text = nullptr;
            int length = 0;
            code = libssh2_session_last_error(m_session, &text, &length, 0);
            if (text && length > 0)
                message = QString::fromUtf8(text, length);
        }
        if (m_sftp) {
            hasChannel = true;
            status = libssh2_sftp_last_error(m_sftp);
        }
    }
    const plat::Error built = sshErrorFor(code, message, hasChannel, status);
    if (built.isNull())
        return false;
    plat::Error::assign(error, built);
    return true;
}

bool MivSshConnection::processResultCode(int code, const char* function, plat::Error* error)
{
    if (code == 0)
        return true;
    QString message;
    {
        plat::RecursiveMutexLock hold(m_lock);
        if (m_session) {
            char* text = nullptr;
            libssh2_session_last_error(m_session, &text, nullptr, 0);
            message = QString::fromUtf8(text ? text : "");
        }
    }
    MIV_LOG_WARN(QStringLiteral("%1() failed (error %2): %3").arg(QLatin1String(function)).arg(code).arg(message));
    // A failure must never reach the caller without an error: an operation
    // refused before it reached libssh2 (the connection is gone) leaves
    // nothing recorded.
    if (!makeSshError(error)) {
        const QString text = code == LIBSSH2_ERROR_SOCKET_DISCONNECT ? tr("Not connected to SFTP server") : QString();
        plat::Error::assign(error, sshErrorFor(code, text, false, 0));
    }
    return false;
}

QString MivSshConnection::errorMessageForCode(int code, const char* function)
{
    plat::Error error;
    if (processResultCode(code, function, &error) || error.isNull())
        return QString(QLatin1String(""));
    return error.localizedDescription();
}
