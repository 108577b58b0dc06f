/*
 * Stores and looks up keyring passwords and prints the service record of a URL. keyringCommand
 * picks the command by its exact argument count and hands the parsed URL to add, has or service.
 * Passwords come in through stdin and are taken out of a URL before it is printed.
 */
#include "KeyringCommands.h"
#include "ToolOutput.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/keyring/Keyring.h"
#include "platform/ObjectArchive.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace {

using fsop::fail;
using fsop::print;

QUrl urlArgument(const char* argument) { return QUrl(QString::fromUtf8(argument), QUrl::StrictMode); }

// The first line of stdin without its line end.
QByteArray readPasswordLine()
{
    QByteArray line;
    // End of input closes the line as well, so a password piped without a newline is accepted.
    for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin))
        line.append(char(c));
    // With a Windows line end, "abc\r\n" still gives "abc".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

int add(const QUrl& url)
{
    // Checked before stdin is read, so a URL that cannot be used does not wait for a password.
    if (!url.isValid() || url.userName().isEmpty())
        return fail(QStringLiteral("the URL needs a user name"));
    const QByteArray password = readPasswordLine();
    if (password.isEmpty())
        return fail(QStringLiteral("no password on stdin"));
    // A password already in the URL is removed first; the one from stdin is what gets stored.
    const QUrl withPassword =
        UrlParameters::URLByAddingPassword(UrlParameters::URLByDeletingPassword(url), QString::fromUtf8(password));
    if (!Keyring::sharedKeyring()->addPasswordForURL(withPassword))
        return fail(QStringLiteral("the password could not be stored (see the log)"));
    print(QStringLiteral("added"));
    return 0;
}

int has(const QUrl& url)
{
    if (!url.isValid())
        return fail(QStringLiteral("not a URL"));
    // Without this, a password typed in the URL could be mistaken for one the keyring holds.
    const QUrl asked = UrlParameters::URLByDeletingPassword(url);
    const QUrl found = Keyring::sharedKeyring()->URLWithPasswordForURL(asked);
    const bool present = !UrlParameters::passwordByReplacingPercentEscapes(found).isEmpty();
    print(present ? QStringLiteral("found") : QStringLiteral("missing"));
    return present ? 0 : 1;
}

int service(const QUrl& url)
{
    if (!url.isValid())
        return fail(QStringLiteral("not a URL"));
    const MivServiceDataPtr record = MivServiceData::serviceDataForURL(url, QStringLiteral(""));
    if (!record)
        return fail(QStringLiteral("no service record for that URL"));
    // The record's own URL may carry the password, so it is removed before printing.
    const QUrl shown = UrlParameters::URLByDeletingPassword(record->toURL());
    print(record->description());
    print(
        QStringLiteral("url: %1").arg(shown.isValid() ? shown.toString(QUrl::FullyEncoded) : QStringLiteral("(none)")));
    // Only a null user shows as "(none)"; an empty one prints nothing after the label.
    print(QStringLiteral("user: %1").arg(record->user().isNull() ? QStringLiteral("(none)") : record->user()));
    print(QStringLiteral("path: %1").arg(record->path()));
    print(QStringLiteral("display: %1").arg(record->displayString()));
    print(QStringLiteral("enabled: %1").arg(record->enabled() ? QStringLiteral("yes") : QStringLiteral("no")));
    plat::Error error;
    // By now the record's lines are out, so a failure here adds its error after them.
    const auto xml = plat::ObjectArchive::toXml(record->archived(), &error);
    if (!xml)
        return fail(error.localizedDescription());
    print(QStringLiteral("archive:"));
    // Written by size, byte for byte, without the encoding step of the printed lines.
    std::fwrite(xml->constData(), 1, size_t(xml->size()), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int keyringCommand(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "keyring") == 0 && std::strcmp(argv[2], "add") == 0)
        return add(urlArgument(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "keyring") == 0 && std::strcmp(argv[2], "has") == 0)
        return has(urlArgument(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "service") == 0)
        return service(urlArgument(argv[2]));
    // A wrong number of arguments also ends here, so "keyring add" without a URL counts as not
    // this command.
    return -1;
}
