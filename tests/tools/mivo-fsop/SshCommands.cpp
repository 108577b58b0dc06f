#include "SshCommands.h"
#include "ToolOutput.h"

#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/NetFileData/MivSshFileData.h"
#include "FileData/NetFileData/SftpRecords.h"
#include "FileData/RootFileData/MivNetworkRootData.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <libssh2_sftp.h>

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

using fsop::print;
using fsop::fail;

// Reads one line from standard input without its newline; end of input gives a null string. Echo
// is switched off only for a hidden answer typed on a real terminal, so piped input works as well.
QString readLine(bool hidden)
{
    termios saved{};
    const bool terminal = hidden && ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        // The change is made on a copy, so that the saved state can be put back as it was.
        // TCSAFLUSH also drops input typed before the switch, which would otherwise be taken as
        // part of the password.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter does not show, so the line break is written here.
        std::fputc('\n', stdout);
    }
    // "abc\n" loses its last character; a final line that ends without a newline is kept whole.
    return got ? QString::fromUtf8(buffer).chopped(std::strchr(buffer, '\n') ? 1 : 0) : QString();
}

// The questions of a connection, asked on the terminal.
class TerminalGuiHandler : public IMivFileDataGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override { return nullptr; }

    // Fills in the object it was given and returns that same object. An empty password, from a
    // bare Enter or the end of input, returns null, so an empty password cannot be entered here.
    std::shared_ptr<MivAuthDataObject> authenticate(const std::shared_ptr<MivAuthDataObject>& authData,
                                                    bool showUserData) override
    {
        print(authData->realm());
        if (showUserData) {
            std::fputs("user: ", stdout);
            std::fflush(stdout);
            authData->setUser(readLine(false));
        }
        std::fputs("password: ", stdout);
        std::fflush(stdout);
        const QString password = readLine(true);
        if (password.isEmpty())
            return nullptr;
        authData->setPassword(password);
        std::fputs("remember? [y/N] ", stdout);
        std::fflush(stdout);
        // A lone "y" in either case turns this on; Enter, end of input and even "yes" leave it
        // off.
        authData->setRememberPassword(readLine(false).trimmed().toLower() == QLatin1String("y"));
        return authData;
    }

    HostKeyAnswer askAboutUnknownHostKey(const QString& message, const QString& info) override
    {
        print(message);
        print(info);
        std::fputs("[y/n/cancel] ", stdout);
        std::fflush(stdout);
        // End of input reads as an empty answer and so ends in Cancel, which means that a run
        // without a user does not accept an unknown key.
        const QString answer = readLine(false).trimmed().toLower();
        if (answer == QLatin1String("y") || answer == QLatin1String("yes"))
            return HostKeyAnswer::Trust;
        if (answer == QLatin1String("n") || answer == QLatin1String("no"))
            return HostKeyAnswer::ConnectOnce;
        return HostKeyAnswer::Cancel;
    }

    void showWarning(const QString& message, const QString& info) override
    {
        print(QStringLiteral("warning: %1").arg(message));
        if (!info.isEmpty())
            print(QStringLiteral("warning: %1").arg(info));
    }
};

int connectCommand(const QUrl& url, const QString& keyFile)
{
    // The file layer holds the handler weakly, so this local pointer keeps it alive until the
    // connection is done.
    const auto handler = std::make_shared<TerminalGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    const auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    bool reconnected = false;
    const bool ok = connection->reconnectForUrl(url, 10, keyFile, &reconnected, &error);
    if (!ok) {
        // A failure can come without an error, and is then told as an abandoned connection.
        std::fputs(QStringLiteral("error: %1\n")
                       .arg(error.isNull() ? QStringLiteral("connection abandoned") : error.localizedDescription())
                       .toUtf8()
                       .constData(),
                   stderr);
        return 1;
    }
    print(QStringLiteral("connected"));
    connection->disconnect();
    return 0;
}

// The SFTP item of the URL, connected as a panel connects it (credentials
// asked on the terminal when the server refuses); null with the reason
// printed.
std::shared_ptr<MivSshFileData> connectedItem(const QUrl& url, const QString& keyFile)
{
    // The order matters: the handler, the key file and the owning root are all in place before
    // connectRemoteFile runs, since connecting may need them.
    askSshQuestionsOnTheTerminal();
    const auto item = std::dynamic_pointer_cast<MivSshFileData>(MivFileDataManager::remoteFileDataForURL(url, false));
    if (!item) {
        fail(QStringLiteral("no SFTP item for that URL"));
        return nullptr;
    }
    // The key file travels in a connection descriptor under "keys_path". Without --key the item
    // keeps the descriptor it has.
    if (!keyFile.isEmpty())
        item->setDescriptor(
            std::make_shared<MivConnectionDescriptor>(QVariantMap{{QStringLiteral("keys_path"), keyFile}}));
    item->openRootForOwner(MivNetworkRootData::sharedInstance());
    MivFileDataManager::connectRemoteFile(item);
    // Success is judged by the item's state after the attempt, so the message here is the same
    // whatever the reason.
    if (!item->active()) {
        fail(QStringLiteral("not connected"));
        return nullptr;
    }
    return item;
}

// A negative count stands for a figure that is not known: -1 prints "-", while 0 prints "0".
QString figure(qint64 bytes) { return bytes < 0 ? QStringLiteral("-") : QString::number(bytes); }

int dfCommand(const QUrl& url, const QString& keyFile)
{
    const auto item = connectedItem(url, keyFile);
    if (!item)
        return 1;
    item->refreshVolumesInfo();
    // Kept in a variable because it also decides the exit status after close(). A missing free or
    // available figure prints "-" and the command still succeeds.
    const qint64 size = item->fileSystemSize();
    print(QStringLiteral("size: %1").arg(figure(size)));
    print(QStringLiteral("free: %1").arg(figure(item->fileSystemFreeSize())));
    print(QStringLiteral("available: %1").arg(figure(item->fileSystemAvailableSize())));
    item->close();
    return size < 0 ? 1 : 0;
}

QString kindText(SftpRecords::Kind kind)
{
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later.
    switch (kind) {
    case SftpRecords::Kind::File:
        return QStringLiteral("file");
    case SftpRecords::Kind::Folder:
        return QStringLiteral("folder");
    case SftpRecords::Kind::Link:
        return QStringLiteral("link");
    case SftpRecords::Kind::Other:
        return QStringLiteral("other");
    case SftpRecords::Kind::Unknown:
        break;
    }
    return QStringLiteral("-");
}

// An absent time gives "-", but 0 is a real one: it prints 1970-01-01T00:00:00Z.
QString dateText(const std::optional<qint64>& seconds)
{
    return seconds ? QDateTime::fromSecsSinceEpoch(*seconds, QTimeZone::utc()).toUTC().toString(Qt::ISODate)
                   : QStringLiteral("-");
}

int statCommand(const QUrl& url, const QString& keyFile)
{
    const auto item = connectedItem(url, keyFile);
    if (!item)
        return 1;
    const bool exists = item->exists();
    print(QStringLiteral("exists: %1").arg(exists ? QStringLiteral("yes") : QStringLiteral("no")));
    LIBSSH2_SFTP_ATTRIBUTES record{};
    // A missing path takes -1 without asking for attributes, so it shares the path of a failed
    // request: no details, and exit status 1.
    const int rc = exists ? item->con()->attributesForPath(item->serverPath(), &record) : -1;
    if (rc == 0) {
        const SftpRecords::Attributes attributes = SftpRecords::fromAttributes(record);
        print(QStringLiteral("kind: %1").arg(kindText(attributes.kind)));
        print(
            QStringLiteral("size: %1").arg(attributes.size ? QString::number(*attributes.size) : QStringLiteral("-")));
        // The mask drops the file-type bits and the width pads to four octal digits, so 0100644
        // prints as 0644.
        print(QStringLiteral("mode: %1")
                  .arg(attributes.mode ? QStringLiteral("%1").arg(*attributes.mode & 07777, 4, 8, QLatin1Char('0'))
                                       : QStringLiteral("-")));
        print(QStringLiteral("modified: %1").arg(dateText(attributes.modificationTime)));
        print(QStringLiteral("accessed: %1").arg(dateText(attributes.accessTime)));
    }
    item->close();
    return rc == 0 ? 0 : 1;
}

int lsCommand(const QUrl& url, const QString& keyFile)
{
    const auto item = connectedItem(url, keyFile);
    if (!item)
        return 1;
    plat::Error error;
    const QList<MivFileDataPtr> children = item->listElements(true, MivFileCallback(), &error);
    // Closed before the error is looked at, so both outcomes leave the item closed. The list still
    // holds the children for printing.
    item->close();
    if (!error.isNull())
        return fail(error.localizedDescription());
    fsop::printListing(children);
    return 0;
}

int usage()
{
    std::fputs("usage: mivo-fsop connect|df|ls|stat ssh://USER@HOST:PORT/PATH [--key FILE]\n", stderr);
    return 2;
}

} // namespace

void askSshQuestionsOnTheTerminal()
{
    // The file layer holds its handler weakly: this one lives as long as the tool.
    static const auto handler = std::make_shared<TerminalGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
}

int sshCommand(int argc, char** argv)
{
    if (argc < 3 || std::strncmp(argv[2], "ssh://", 6) != 0)
        return -1;
    const bool connect = std::strcmp(argv[1], "connect") == 0;
    const bool df = std::strcmp(argv[1], "df") == 0;
    const bool stat = std::strcmp(argv[1], "stat") == 0;
    const bool ls = std::strcmp(argv[1], "ls") == 0;
    if (!connect && !df && !stat && !ls)
        return -1;
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    // The command is claimed by now, so a bad URL gives status 2 and not -1.
    if (!url.isValid() || url.host().isEmpty()) {
        std::fputs("error: not an ssh:// URL\n", stderr);
        return 2;
    }
    QString keyFile;
    // Two shapes pass: argc 3 without a key, and argc 5 with --key FILE. "--key" without a file
    // makes argc 4 and gets the usage text.
    if (argc == 5 && std::strcmp(argv[3], "--key") == 0)
        keyFile = QString::fromLocal8Bit(argv[4]);
    else if (argc != 3)
        return usage();
    if (df)
        return dfCommand(url, keyFile);
    if (stat)
        return statCommand(url, keyFile);
    if (ls)
        return lsCommand(url, keyFile);
    return connectCommand(url, keyFile);
}
