#pragma once

#include "support/ServerProcess.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <sys/types.h>

namespace mivtest {

// An FTP server on 127.0.0.1 for one test, in a folder of the test's own:
// pyftpdlib (one virtual user, optionally TLS with a certificate signed by
// a certificate authority made for this run, optionally a crafted FEAT
// reply) or vsftpd (anonymous, read-only, the second dialect). Stopped by
// its pid when destroyed; its log is printed when the test failed.
class FtpTestServer
{
public:
    struct Options
    {
        QString user = QStringLiteral("tester");
        QString password = QStringLiteral("secret");
        bool tls = false;
        // Raw bytes answered to FEAT instead of the server's own reply.
        QByteArray featReply;
        // Raw bytes answered to LIST and MLSD of any folder instead of the
        // server's own listing (null: the real folder).
        QByteArray listing;
        QByteArray mlsd;
        // The listing is sent again and again, without end.
        bool endlessListing = false;
        // The first LIST fails as if the data connection broke.
        bool failFirstList = false;
        // The first LIST sends half its bytes, then fails as if the data
        // connection broke.
        bool breakFirstList = false;
        // Every data connection moves at most this many bytes a second (0: no limit).
        int throttleBytesPerSecond = 0;
        // Every RNTO is refused with 550.
        bool refuseRenameTo = false;
        // An RNTO to a name that exists is refused with 550.
        bool refuseRenameOverFile = false;
        // An RNTO to an entry of this name is refused with 550.
        QString refuseRenameToName;
        // RETR answers 150 and then sends nothing.
        bool stallRetrieve = false;
        // Added to every SIZE answer.
        int sizeOffset = 0;
        // DELE and RMD of an entry of this name are refused (550).
        QString refuseDelete;
        // DELE of an entry of this name answers success and keeps the file.
        QString fakeDelete;
        // SRFT sets modification times (most servers, pyftpdlib among
        // them, do not know the command).
        bool acceptSrft = false;
        // Seconds the server waits before it answers the password.
        double loginDelaySeconds = 0;
        // CWD into a folder of the name is answered with the bytes as they
        // are (a refusal of any length or number of lines).
        QMap<QString, QByteArray> cwdReplies;
    };

    // Null with the reason in *why when the server did not come up.
    static std::unique_ptr<FtpTestServer> startPyftpdlib(const QString& folder, const Options& options, QString* why);
    static std::unique_ptr<FtpTestServer> startVsftpd(const QString& folder, QString* why);

    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    quint16 port() const { return m_port; }
    // The virtual user of a pyftpdlib server and its password.
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // The folder the server shows as "/".
    QString root() const { return m_root; }
    // The certificate authority of a TLS server; empty otherwise.
    QString caFile() const { return m_caFile; }
    QString logText() const;
    // How often the command log holds the command word.
    int countInLog(const QString& command) const;
    // Ends the server at once (SIGKILL), as a crash or a cut cable would.
    void kill();
    // A killed pyftpdlib server starts again on its port and folder, as a
    // server comes back after a crash; false with the reason in *why.
    bool restart(QString* why);
    // The commands the server received, in order, as its log shows them
    // (the password masked). pyftpdlib and vsftpd alike.
    QStringList commandLog() const;
    // scheme://user[:password]@127.0.0.1:port/path
    QUrl url(const QString& scheme, const QString& user, const QString& password, const QString& path = QStringLiteral("/")) const;

private:
    FtpTestServer() = default;
    bool startPython(QString* why);
    bool waitForPort(QString* why);

    std::unique_ptr<ServerProcess> m_process;
    quint16 m_port = 0;
    QString m_root;
    QString m_caFile;
    QString m_user;
    QString m_password;
    QString m_logFile;
    QString m_portFile;
    // How pyftpdlib was started (its script's arguments, the credentials on
    // standard input), for restart().
    QStringList m_arguments;
    QByteArray m_input;
};

} // namespace mivtest
