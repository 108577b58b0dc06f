#pragma once

#include "support/ServerProcess.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <sys/types.h>

namespace mivtest {

// An OpenSSH server on 127.0.0.1 for one test, in a folder of the test's
// own: host and client keys made by ssh-keygen for this run, root logs in
// with the client keys, the SFTP subsystem in-process. Stopped by its pid
// when destroyed (or restarted on the same port with another host key); its
// log is printed when the test failed. Needs root (sshd's privilege
// separation); start() says why when it cannot run.
class SshTestServer
{
public:
    // The host keys the server has: one type, or Ed25519 and ECDSA (P-256).
    enum class HostKey { Ed25519, DsaOnly, EcdsaOnly, RsaOnly, Ed25519AndEcdsa };
    struct Options
    {
        HostKey hostKey = HostKey::Ed25519;
        // A restart keeps the keys of the types it had before (and makes
        // new ones only for types it did not have).
        bool keepHostKeys = false;
        bool passwordAuthentication = false;
        // Lines added to sshd_config as they are.
        QString extraConfig;
        // The umask the SFTP subsystem creates with (octal text, "000" to see
        // the modes a client asks for); empty keeps the one sshd inherits.
        QString sftpUmask;
    };

    static std::unique_ptr<SshTestServer> start(const QString& folder, const Options& options, QString* why);
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    // Stops the server and starts it again on the same port with new host
    // keys of the kind the options ask for (unless it keeps them).
    bool restart(const Options& options, QString* why);
    // The public keys of the host keys it runs with, as the lines of a
    // ".pub" file ("type base64 comment").
    QList<QByteArray> hostPublicKeys() const;
    void stop();

    quint16 port() const { return m_port; }
    // Keys root logs in with: one plain, one encrypted with passphrase().
    QString clientKey() const { return m_folder + QStringLiteral("/client_ed25519"); }
    QString encryptedClientKey() const { return m_folder + QStringLiteral("/client_encrypted"); }
    static QString passphrase() { return QStringLiteral("open sesame"); }
    // A key the server does not accept.
    QString strangerKey() const { return m_folder + QStringLiteral("/stranger_ed25519"); }
    // The processes that serve the open connections (children of the
    // listener).
    QList<pid_t> sessionProcesses() const;
    QString logText() const;
    // ssh://user[:password]@127.0.0.1:port/
    QUrl url(const QString& user, const QString& password = QString()) const;

private:
    SshTestServer() = default;
    bool launch(const Options& options, QString* why);

    QString m_folder;
    // Key type (as ssh-keygen names it) to the private key file in use.
    QMap<QString, QString> m_hostKeys;
    quint16 m_port = 0;
    pid_t m_pid = -1;
    std::unique_ptr<ServerProcess> m_process;
    int m_generation = 0;
};

// A throwaway account for password log-ins, made once per machine
// (useradd -r -M) and given a new random password for each lease; a lease
// holds a file lock, so tests in parallel processes take turns. Root only.
class SshTestAccount
{
public:
    static std::unique_ptr<SshTestAccount> acquire(QString* why);
    ~SshTestAccount();
    SshTestAccount(const SshTestAccount&) = delete;
    SshTestAccount& operator=(const SshTestAccount&) = delete;

    QString user() const { return m_user; }
    QString password() const { return m_password; }

private:
    SshTestAccount() = default;
    int m_lockFd = -1;
    QString m_user;
    QString m_password;
};

} // namespace mivtest
