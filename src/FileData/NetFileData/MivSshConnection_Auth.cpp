#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshConnection_Private.h"
#include "FileData/keyring/Keyring.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QFile>
#include <QFileInfo>

using MivSshPrivate::tr;

namespace {

const QString kKeyringService = QStringLiteral("SSH");

// Debian 12's libssh2 signs RSA keys with SHA-1, which current OpenSSH
// servers refuse, so the newer key types come first.
const char* const kDefaultKeyNames[] = {"id_ed25519", "id_ecdsa", "id_rsa"};

QString firstKeyIn(const QString& folder)
{
    for (const char* name : kDefaultKeyNames) {
        const QString candidate = folder + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return folder + QStringLiteral("/id_rsa");
}

} // namespace

QString MivSshConnection::resolvePrivateKeyPath(const QString& keysPath)
{
    if (!keysPath.isEmpty()) {
        const QFileInfo info(keysPath);
        if (info.isDir())
            return firstKeyIn(keysPath);
        if (info.exists())
            return keysPath;
    }
    const QString home = plat::PathString::homeDirectory();
    return home.isEmpty() ? QString() : firstKeyIn(home + QStringLiteral("/.ssh"));
}

bool MivSshConnection::isEncryptedKeyFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Private keys are a few kilobytes; anything larger is not one.
    const QByteArray text = file.read(256 * 1024);
    if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || text.contains("Proc-Type: 4,ENCRYPTED"))
        return true;
    static const QByteArray begin("-----BEGIN OPENSSH PRIVATE KEY-----");
    static const QByteArray end("-----END OPENSSH PRIVATE KEY-----");
    const qsizetype from = text.indexOf(begin);
    const qsizetype to = from < 0 ? -1 : text.indexOf(end, from + begin.size());
    if (to < 0)
        return false;
    const QByteArray blob = QByteArray::fromBase64(text.mid(from + begin.size(), to - from - begin.size()).simplified().replace(' ', ""));
    // "openssh-key-v1\0", then the cipher's name as a length-prefixed string.
    static const QByteArray magic("openssh-key-v1", 15);
    if (!blob.startsWith(magic) || blob.size() < magic.size() + 4)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(blob.constData()) + magic.size();
    const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (length > quint32(blob.size() - magic.size() - 4))
        return false;
    const QByteArray cipher = blob.mid(magic.size() + 4, qsizetype(length));
    return !cipher.isEmpty() && cipher != "none";
}

QStringList MivSshConnection::authenticationListForUser(const QString& user)
{
    const QByteArray name = user.toUtf8();
    LIBSSH2_SESSION* const s = session();
    if (!s)
        return {};
    const char* list =
        repeatWhileNothing([&] { return libssh2_userauth_list(s, name.constData(), unsigned(name.size())); });
    if (!list)
        return {};
    return QString::fromUtf8(list).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool MivSshConnection::processAuthenticateUser(const QString& user, const QString& password, const QUrl& url,
                                               const QString& keysPath, LogInEnd* end)
{
    if (end)
        *end = LogInEnd::Refused;
    const QByteArray name = user.toUtf8();
    const QStringList methods = authenticationListForUser(user);
    if (methods.isEmpty())
        // A server that lets the user in without any method answers no list.
        return isSessionAuthenticated();
    bool cancelled = false;
    if (methods.contains(QLatin1String("publickey"))) {
        const int rc = authenticateUsingPublicKey(keysPath, name, &cancelled);
        if (rc == 0)
            return true;
        MIV_LOG_WARN(QStringLiteral("Error while trying to authenticate using public key: %1 -> %2").arg(user).arg(rc));
    }
    const bool passwordOffered =
        methods.contains(QLatin1String("password")) || methods.contains(QLatin1String("keyboard-interactive"));
    if (cancelled && !passwordOffered) {
        MIV_LOG_INFO(QStringLiteral("Log-in abandoned: the passphrase question was cancelled"));
        if (end)
            *end = LogInEnd::Abandoned;
        return false;
    }
    // After a cancelled passphrase an empty password is never sent: it
    // would come back refused, told as the server's refusal of a password
    // the user never typed. The user is asked for one instead.
    if (cancelled && password.isEmpty() && MivServiceData::passwordForURL(url).isEmpty()) {
        MIV_LOG_INFO(QStringLiteral("The passphrase question was cancelled: a password is asked for"));
        if (end)
            *end = LogInEnd::PasswordWanted;
        return false;
    }
    if (passwordOffered)
        return authenticateUser(user, password, url);
    return false;
}

int MivSshConnection::authenticateUsingPublicKey(const QString& keysPath, const QByteArray& user, bool* cancelled)
{
    const QString keyFile = resolvePrivateKeyPath(keysPath);
    if (keyFile.isEmpty())
        return LIBSSH2_ERROR_AUTHENTICATION_FAILED;
    MIV_LOG_INFO(QStringLiteral("Resolved SSH keys path: %1").arg(keyFile));
    const int rc = publicKeyAuthUser(user, plat::Path::toNative(keyFile), QString(), cancelled);
    if (rc != 0) {
        char* text = nullptr;
        {
            plat::RecursiveMutexLock hold(m_lock);
            if (m_session)
                libssh2_session_last_error(m_session, &text, nullptr, 0);
        }
        MIV_LOG_WARN(QStringLiteral("KEYS AUTH failed (error %1): %2").arg(rc).arg(QString::fromUtf8(text ? text : "")));
    }
    return rc;
}

int MivSshConnection::publicKeyAuthUser(const QByteArray& user, const QByteArray& privateKeyFile,
                                        const QString& passphrase, bool* cancelled)
{
    if (cancelled)
        *cancelled = false;
    LIBSSH2_SESSION* const s = session();
    if (!s)
        return LIBSSH2_ERROR_SOCKET_DISCONNECT;
    const QString keyPath = plat::Path::fromNative(privateKeyFile);
    QString phrase = passphrase;
    if (phrase.isNull())
        phrase = Keyring::sharedKeyring()->genericPasswordForService(kKeyringService, keyPath);
    bool rememberOnSuccess = false;
    for (;;) {
        const QByteArray phraseBytes = phrase.toUtf8();
        const int rc = repeatUntilNotBlocked([&] {
            return libssh2_userauth_publickey_fromfile_ex(s, user.constData(), unsigned(user.size()), nullptr,
                                                          privateKeyFile.constData(),
                                                          phrase.isNull() ? nullptr : phraseBytes.constData());
        });
        if (rc == 0 && rememberOnSuccess)
            Keyring::sharedKeyring()->updateGenericPassword(phrase, kKeyringService, keyPath);
        // libssh2 answers a missing or wrong passphrase with a file error,
        // and an unverified key with its own code: either way an encrypted
        // key wants its passphrase.
        const bool wantsPassphrase = rc == LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED
            || (rc == LIBSSH2_ERROR_FILE && isEncryptedKeyFile(keyPath));
        if (!wantsPassphrase)
            return rc;
        {
            plat::RecursiveMutexLock hold(m_lock);
            if (m_declinedKeys.contains(keyPath)) {
                MIV_LOG_INFO(QStringLiteral("The passphrase question of this key was cancelled before: not asked again"));
                if (cancelled)
                    *cancelled = true;
                return LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED;
            }
        }
        MIV_LOG_INFO(QStringLiteral("Prompt passphrase for private key"));
        const auto handler = MivFileDataHelpers::fileDataGuiHandler();
        auto question = std::make_shared<MivAuthDataObject>();
        question->setRealm(tr("Enter your password for the SSH key \"%1\"").arg(keyPath));
        // A passphrase that was tried and refused is told above the field
        // and stands in it, selected, so typing replaces it.
        question->setPassword(phrase.isEmpty() ? QStringLiteral("") : phrase);
        question->setMessage(MivAuthDataObject::messageAfterRefusedPassphrase(phrase));
        const auto answer = handler ? handler->authenticate(question, false) : nullptr;
        const MivAuthDataObject::Credentials given = answer ? answer->credentials() : MivAuthDataObject::Credentials();
        if (given.password.isEmpty()) {
            // Nobody to ask is no one's cancel: the key's failure is told.
            if (handler) {
                plat::RecursiveMutexLock hold(m_lock);
                m_declinedKeys.insert(keyPath);
            }
            if (cancelled)
                *cancelled = handler != nullptr;
            return LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED;
        }
        phrase = given.password;
        // Kept once it proved right: a mistyped passphrase must not replace
        // the one in the keyring.
        rememberOnSuccess = given.rememberPassword;
    }
}

bool MivSshConnection::authenticateUser(const QString& user, const QString& password, const QUrl& url)
{
    LIBSSH2_SESSION* const s = session();
    if (!s)
        return false;
    QString secret = password;
    if (secret.isEmpty()) {
        MIV_LOG_INFO(QStringLiteral("Trying authenticate using password but password is empty so try to resolve "
                                    "password from the keyring ..."));
        secret = MivServiceData::passwordForURL(url);
    }
    const QByteArray name = user.toUtf8();
    const QByteArray secretBytes = secret.toUtf8();
    MIV_LOG_INFO(QStringLiteral("Authentication using password for user: %1").arg(user));
    const int rc = repeatUntilNotBlocked([&] {
        return libssh2_userauth_password_ex(s, name.constData(), unsigned(name.size()), secretBytes.constData(),
                                            unsigned(secretBytes.size()), nullptr);
    });
    if (rc == 0) {
        if (!password.isEmpty())
            setLoggedPassword(password);
        return true;
    }
    MIV_LOG_WARN(QStringLiteral("Error while trying to authenticate using password for user: %1 -> %2").arg(user).arg(rc));
    return false;
}
