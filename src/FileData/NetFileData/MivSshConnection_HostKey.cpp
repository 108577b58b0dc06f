#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivKnownHostsFile.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshConnection_Private.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

using MivSshPrivate::tr;

namespace {

constexpr int kDefaultPort = 22;

plat::Error hostKeyError(const QString& text)
{
    return plat::Error(QString::fromLatin1(MivRemoteFileErrorDomain), -100, text);
}

// The collection lives for one check only.
struct KnownHostsDeleter
{
    void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHosts = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter>;

// The stored form of an entry: the bare host on the default port, else
// "[host]:port", which is what the OpenSSH tools write and match.
QString entryHostName(const QString& host, int port)
{
    return port == kDefaultPort ? host : QStringLiteral("[%1]:%2").arg(host).arg(port);
}

// The name of a host-key type in the key exchange.
QByteArray hostKeyMethodName(int type)
{
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return QByteArrayLiteral("ssh-rsa");
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return QByteArrayLiteral("ssh-dss");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return QByteArrayLiteral("ecdsa-sha2-nistp256");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return QByteArrayLiteral("ecdsa-sha2-nistp384");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return QByteArrayLiteral("ecdsa-sha2-nistp521");
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return QByteArrayLiteral("ssh-ed25519");
    default:
        return QByteArray();
    }
}

} // namespace

QString MivSshConnection::hostKeyType(int type)
{
    switch (type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
        return QStringLiteral("RSA");
    case LIBSSH2_HOSTKEY_TYPE_DSS:
        return QStringLiteral("DSA");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
        return QStringLiteral("ECDSA_256");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
        return QStringLiteral("ECDSA_384");
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
        return QStringLiteral("ECDSA_521");
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
        return QStringLiteral("ED25519");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

int MivSshConnection::hostKeyTypeBit(int type)
{
    return type >= LIBSSH2_HOSTKEY_TYPE_RSA && type <= LIBSSH2_HOSTKEY_TYPE_ED25519 ? (type + 1) << 18 : 0;
}

QString MivSshConnection::fingerprintText(const QByteArray& digest)
{
    return QString::fromLatin1(digest.toHex(':'));
}

bool MivSshConnection::readKnownHosts(LIBSSH2_KNOWNHOSTS* hosts, const QString& file, QList<QByteArray>* revokedKeys)
{
    QFile known(file);
    if (!known.exists())
        return true;
    if (!known.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = known.readAll();
    if (known.error() != QFileDevice::NoError)
        return false;
    plat::RecursiveMutexLock hold(m_lock);
    MivKnownHostsFile::readInto(hosts, content, nullptr, revokedKeys);
    return true;
}

QList<int> MivSshConnection::recordedHostKeyTypes(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& host, int port)
{
    // libssh2 tells only whether an entry of the host holds the key asked
    // about. A probe no entry holds (one zero byte is no key blob) answers
    // "mismatch" exactly when an entry of the host has a key of the type
    // asked about: plain and hashed names alike, "[host]:port" and "host".
    static constexpr char kProbe[1] = {0};
    QList<int> types;
    plat::RecursiveMutexLock hold(m_lock);
    for (int type = LIBSSH2_HOSTKEY_TYPE_RSA; type <= LIBSSH2_HOSTKEY_TYPE_ED25519; ++type) {
        const int mask = hostKeyTypeBit(type) | LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
        if (libssh2_knownhost_checkp(hosts, host.constData(), port, kProbe, sizeof kProbe, mask, nullptr)
            == LIBSSH2_KNOWNHOST_CHECK_MISMATCH)
            types.append(type);
    }
    return types;
}

void MivSshConnection::preferRecordedHostKeyTypes(const QUrl& url)
{
    const int port = url.port(kDefaultPort);
    const QByteArray host = url.host().toUtf8();
    const QString file = MivKnownHostsFile::filePath();
    LIBSSH2_SESSION* const s = session();
    if (!s || file.isEmpty())
        return;
    KnownHosts hosts;
    {
        plat::RecursiveMutexLock hold(m_lock);
        hosts.reset(libssh2_knownhost_init(s));
    }
    if (!hosts || !readKnownHosts(hosts.get(), file))
        return;
    QList<QByteArray> recorded;
    for (const int type : recordedHostKeyTypes(hosts.get(), host, port)) {
        // A DSS key is refused however it is on record.
        if (type != LIBSSH2_HOSTKEY_TYPE_DSS)
            recorded.append(hostKeyMethodName(type));
    }
    if (recorded.isEmpty())
        return;
    plat::RecursiveMutexLock hold(m_lock);
    const char** offered = nullptr;
    const int count = libssh2_session_supported_algs(s, LIBSSH2_METHOD_HOSTKEY, &offered);
    if (count <= 0 || !offered)
        return;
    // The recorded types in libssh2's own order, then the rest as it was.
    QList<QByteArray> first;
    QList<QByteArray> rest;
    for (int i = 0; i < count; ++i) {
        const QByteArray name(offered[i]);
        (recorded.contains(name) ? first : rest).append(name);
    }
    libssh2_free(s, offered);
    const QByteArray preference = (first + rest).join(',');
    if (const int rc = libssh2_session_method_pref(s, LIBSSH2_METHOD_HOSTKEY, preference.constData()); rc != 0)
        MIV_LOG_WARN(
            QStringLiteral("Host-key preference %1 not taken (%2)").arg(QString::fromLatin1(preference)).arg(rc));
}

bool MivSshConnection::hostKeyCheckForUrl(const QUrl& url, plat::Error* error)
{
    const int port = url.port(kDefaultPort);
    const QByteArray host = url.host().toUtf8();
    KnownHosts hosts;
    {
        plat::RecursiveMutexLock hold(m_lock);
        if (m_session)
            hosts.reset(libssh2_knownhost_init(m_session));
    }
    if (!hosts) {
        plat::Error::assign(error, hostKeyError(tr("Unable to create knownhosts structure.")));
        return false;
    }
    const QString file = MivKnownHostsFile::filePath();
    if (file.isEmpty()) {
        plat::Error::assign(error, hostKeyError(tr("Unable to set a username for the SSH connection")));
        return false;
    }
    // Only the folder is made here, as the system's tools make it; the file
    // comes with the first key the user trusts.
    const QByteArray folder = plat::Path::toNative(MivKnownHostsFile::folderPath());
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        MIV_LOG_WARN(QStringLiteral("Cannot create %1").arg(MivKnownHostsFile::folderPath()));
    QList<QByteArray> revokedKeys;
    const bool readable = readKnownHosts(hosts.get(), file, &revokedKeys);

    QByteArray key;
    int keyType = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        size_t length = 0;
        const char* bytes = m_session ? libssh2_session_hostkey(m_session, &length, &keyType) : nullptr;
        if (bytes)
            key = QByteArray(bytes, qsizetype(length));
    }
    if (key.isEmpty()) {
        plat::Error::assign(error, hostKeyError(tr("Unable to get host key.")));
        return false;
    }
    if (keyType == LIBSSH2_HOSTKEY_TYPE_DSS) {
        plat::Error::assign(error, hostKeyError(tr("DSS key type is not supported")));
        return false;
    }
    if (revokedKeys.contains(key)) {
        plat::Error::assign(error, hostKeyError(tr("The host key of %1, port %2, is revoked in %3.")
                                                    .arg(QString::fromUtf8(host), QString::number(port), file)));
        return false;
    }
    const int typeMask = hostKeyTypeBit(keyType) | LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
    const auto changed = [&](const QString& why) {
        const QString text = tr("Remote host %1 identification changed!").arg(QString::fromUtf8(host));
        plat::Error::assign(error, hostKeyError(why.isEmpty() ? text : text + QLatin1Char(' ') + why));
        return false;
    };

    if (!readable) {
        // Nothing can be matched, so the key is new to us; trusting it
        // appends and leaves the unreadable file's lines alone.
        if (askAboutNewKey(hosts.get(), QString::fromUtf8(host), port, key, typeMask, keyType, file))
            return true;
        if (const auto handler = MivFileDataHelpers::fileDataGuiHandler())
            handler->showWarning(tr("Unable to check against the knownhost file (%1).").arg(file), QString());
        return false;
    }
    int result = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        result = libssh2_knownhost_checkp(hosts.get(), host.constData(), port, key.constData(), size_t(key.size()),
                                          typeMask, nullptr);
    }
    switch (result) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH:
        return true;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH:
        return changed(QString());
    case LIBSSH2_KNOWNHOST_CHECK_NOTFOUND:
        // libssh2 compares keys of the offered type only. A host on record
        // with a key of another type that now shows a new type is a changed
        // host (the session offered the recorded types first), never a new
        // one to trust.
        if (const QList<int> recorded = recordedHostKeyTypes(hosts.get(), host, port); !recorded.isEmpty()) {
            QStringList names;
            for (const int type : recorded)
                names.append(hostKeyType(type));
            return changed(tr("It shows a key of type %1, and %2 holds keys of other types for it (%3).")
                               .arg(hostKeyType(keyType), file, names.join(QLatin1String(", "))));
        }
        return askAboutNewKey(hosts.get(), QString::fromUtf8(host), port, key, typeMask, keyType, file);
    case LIBSSH2_KNOWNHOST_CHECK_FAILURE:
        plat::Error::assign(error, hostKeyError(tr("Knownhost checking failed.")));
        return false;
    default:
        plat::Error::assign(error,
                            hostKeyError(tr("Unknown result (%1) of the libssh2_knownhost_check().").arg(result)));
        return false;
    }
}

bool MivSshConnection::askAboutNewKey(LIBSSH2_KNOWNHOSTS* hosts, const QString& host, int port, const QByteArray& key,
                                      int typeMask, int keyType, const QString& file)
{
    LIBSSH2_SESSION* const s = session();
    const char* digest = s ? repeatWhileNothing([&] { return libssh2_hostkey_hash(s, LIBSSH2_HOSTKEY_HASH_SHA256); })
                           : nullptr;
    if (!digest) {
        // Without the digest there is nothing the user could check.
        MIV_LOG_ERROR(QStringLiteral("No SHA-256 digest of the host key of %1").arg(host));
        return false;
    }
    const QString fingerprint = fingerprintText(QByteArray(digest, 32));
    const QString name = entryHostName(host, port);
    const auto handler = MivFileDataHelpers::fileDataGuiHandler();
    if (!handler)
        return false;
    const auto answer = handler->askAboutUnknownHostKey(
        tr("Continue connecting to the unknown server %1, port %2, and add its host key to a cache ?")
            .arg(host, QString::number(port)),
        tr("%1 key fingerprint is %2. If you trust this host press YES. To connect without adding host key to the "
           "cache press NO. To abandon the connection press CANCEL.")
            .arg(hostKeyType(keyType), fingerprint));
    switch (answer) {
    case IMivFileDataGuiHandler::HostKeyAnswer::ConnectOnce:
        return true;
    case IMivFileDataGuiHandler::HostKeyAnswer::Cancel:
        return false;
    case IMivFileDataGuiHandler::HostKeyAnswer::Trust:
        break;
    }
    const QByteArray nameBytes = name.toUtf8();
    libssh2_knownhost* entry = nullptr;
    int rc = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        rc = libssh2_knownhost_addc(hosts, nameBytes.constData(), nullptr, key.constData(), size_t(key.size()), nullptr,
                                    0, typeMask, &entry);
    }
    if (rc != 0 || !entry) {
        handler->showWarning(tr("Adding the known host %1 failed!").arg(name),
                             errorMessageForCode(rc, "libssh2_knownhost_addc"));
        return true;
    }
    if (file.isEmpty()) {
        handler->showWarning(tr("Unknown known_hosts file location, skipping the writing of your decision."), QString());
        return true;
    }
    QByteArray line(1024, '\0');
    size_t written = 0;
    {
        plat::RecursiveMutexLock hold(m_lock);
        for (;;) {
            rc = libssh2_knownhost_writeline(hosts, entry, line.data(), size_t(line.size()), &written,
                                             LIBSSH2_KNOWNHOST_FILE_OPENSSH);
            if (rc != LIBSSH2_ERROR_BUFFER_TOO_SMALL || line.size() >= 64 * 1024)
                break;
            line.resize(line.size() * 4);
        }
    }
    QString why;
    if (rc == 0) {
        line.truncate(qsizetype(written));
        if (MivKnownHostsFile::appendLine(file, line, &why))
            return true;
    } else {
        why = errorMessageForCode(rc, "libssh2_knownhost_writeline");
    }
    handler->showWarning(tr("Writing to file %1 failed!").arg(file), why);
    return true;
}
