#include "SshCommands.h"

#include "FileData/IMivFileDataGuiHandler.h"
#include "FileData/MivAuthDataObject.h"
#include "FileData/MivFileDataHelpers.h"
#include "FileData/NetFileData/MivSshConnection.h"

#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QString readLine(bool hidden)
{
    termios saved{};
    const bool terminal = hidden && ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stdout);
    }
    return got ? QString::fromUtf8(buffer).chopped(std::strchr(buffer, '\n') ? 1 : 0) : QString();
}

// The questions of a connection, asked on the terminal.
class TerminalGuiHandler : public IMivFileDataGuiHandler
{
public:
    std::shared_ptr<MivServiceData> modifyServiceData(const std::shared_ptr<MivServiceData>&) override { return nullptr; }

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
        authData->setRememberPassword(readLine(false).trimmed().toLower() == QLatin1String("y"));
        return authData;
    }

    HostKeyAnswer askAboutUnknownHostKey(const QString& message, const QString& info) override
    {
        print(message);
        print(info);
        std::fputs("[y/n/cancel] ", stdout);
        std::fflush(stdout);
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
    const auto handler = std::make_shared<TerminalGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    const auto connection = std::make_shared<MivSshConnection>();
    plat::Error error;
    bool reconnected = false;
    const bool ok = connection->reconnectForUrl(url, 10, keyFile, &reconnected, &error);
    if (!ok) {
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

} // namespace

int sshCommand(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "connect") != 0 || std::strncmp(argv[2], "ssh://", 6) != 0)
        return -1;
    const QUrl url(QString::fromUtf8(argv[2]), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        std::fputs("error: not an ssh:// URL\n", stderr);
        return 2;
    }
    if (argc == 3)
        return connectCommand(url, QString());
    if (argc == 5 && std::strcmp(argv[3], "--key") == 0)
        return connectCommand(url, QString::fromLocal8Bit(argv[4]));
    std::fputs("usage: mivo-fsop connect ssh://USER@HOST:PORT/ [--key FILE]\n", stderr);
    return 2;
}
