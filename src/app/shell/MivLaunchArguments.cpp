#include "app/shell/MivLaunchArguments.h"

#include "app/shell/MivApplication.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QString kItemsKey = QStringLiteral("items");
constexpr qsizetype kMaxItems = 2;

QString tr(const char* text)
{
    return QCoreApplication::translate("MivLaunchArguments", text);
}

// RFC 3986 "scheme ':'": a letter, then letters, digits, "+", "-" or ".".
// A relative path whose first component holds a colon reads as a URL, as
// GIO reads command lines; "./name:x" is the way to name such a file.
QString schemeOf(const QString& argument)
{
    const qsizetype colon = argument.indexOf(QLatin1Char(':'));
    if (colon < 1)
        return QString();
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = argument.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && (i == 0 || !other))
            return QString();
    }
    return argument.left(colon).toLower();
}

// A URL as typed may hold characters a URL cannot (non-ASCII, blanks) and
// bytes that are no UTF-8; they are escaped byte for byte, so nothing is
// replaced by U+FFFD on the way.
QUrl urlFromArgument(const QString& argument)
{
    const QByteArray bytes = plat::Path::toNative(argument);
    QByteArray encoded;
    encoded.reserve(bytes.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F) {
            encoded.append('%');
            encoded.append(hex[byte >> 4]);
            encoded.append(hex[byte & 0xF]);
        } else {
            encoded.append(ch);
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

MivLaunchArguments::Item itemFor(const QString& argument, const QString& workingFolder)
{
    MivLaunchArguments::Item item;
    item.text = argument;
    if (argument.isEmpty())
        return item;
    if (argument.startsWith(QLatin1Char('/'))) {
        item.path = plat::PathString::standardizingPath(argument);
        return item;
    }
    const QString scheme = schemeOf(argument);
    if (scheme.isEmpty()) {
        item.path = plat::PathString::standardizingPath(
            plat::PathString::appendingPathComponent(workingFolder, argument));
        return item;
    }
    item.url = urlFromArgument(argument);
    if (item.url.isEmpty())
        item.url = QUrl(argument);
    if (scheme == QLatin1String("file")) {
        // As typed, or as the URL reads it ("file://:/x" has no host either),
        // the form in which the channel carries it.
        QString path = plat::Path::fromFileUrl(argument);
        if (!path.startsWith(QLatin1Char('/')))
            path = plat::Path::fromFileUrl(item.url);
        if (path.startsWith(QLatin1Char('/'))) {
            item.path = plat::PathString::standardizingPath(path);
            item.url.clear();
            return item;
        }
    }
    // Another scheme, or a file URL of another host: the item factory
    // decides, and the opening tells when it cannot.
    return item;
}

} // namespace

QStringList MivLaunchArguments::fromArgv(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(plat::Path::fromNative(argv[i]));
    return arguments;
}

QString MivLaunchArguments::currentFolder()
{
    // getcwd with a buffer it allocates: folders may be deeper than PATH_MAX.
    char* folder = ::getcwd(nullptr, 0);
    if (!folder)
        return QStringLiteral("/");
    const QString result = plat::Path::fromNative(folder);
    ::free(folder);
    return result;
}

MivLaunchArguments MivLaunchArguments::parse(const QStringList& arguments, const QString& workingFolder,
                                             UnknownOptions unknown)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(tr("A file manager with two panels."));
    // Qt's own options are words after one dash ("-style"): read as letters,
    // "-reverse" would ask for the version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Not addHelpOption: its --help-all lists Qt's options, which only an
    // application object on a display knows.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  tr("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("LEFT"),
                                 tr("The folder to show in the left panel; alone, in the active panel. "
                                    "A file shows its folder with the file selected."),
                                 QStringLiteral("[LEFT"));
    parser.addPositionalArgument(QStringLiteral("RIGHT"), tr("The folder to show in the right panel."),
                                 QStringLiteral("[RIGHT]]"));

    const QString program = QStringLiteral("mivo");
    const bool parsed = parser.parse(QStringList{program} + arguments);

    MivLaunchArguments result;
    if (parser.isSet(help)) {
        result.request = Request::Help;
        // Qt names the program by how it was started, or by a placeholder
        // before the application object exists: the usage line says "mivo".
        const QString text = parser.helpText();
        const qsizetype usageEnd = text.indexOf(QLatin1Char('\n'));
        result.text = tr("Usage: %1 [options] [LEFT [RIGHT]]").arg(program) + (usageEnd < 0 ? QString() : text.mid(usageEnd));
        return result;
    }
    if (parser.isSet(version)) {
        result.request = Request::Version;
        result.text = QStringLiteral("%1 %2\n").arg(program, MivApplication::versionString());
        return result;
    }
    if (!parsed && unknown == UnknownOptions::Refuse) {
        result.request = Request::Invalid;
        result.text = QStringLiteral("%1: %2\n%3\n")
                          .arg(program, parser.errorText(), tr("Try \"%1 --help\" for more information.").arg(program));
        return result;
    }

    const QStringList positional = parser.positionalArguments();
    for (qsizetype i = 0; i < positional.size(); ++i) {
        if (i < kMaxItems)
            result.items.append(itemFor(positional.at(i), workingFolder));
        else
            result.ignored.append(positional.at(i));
    }
    return result;
}

QByteArray MivLaunchArguments::encode() const
{
    QJsonArray texts;
    for (const Item& item : items) {
        if (!item.path.isEmpty())
            texts.append(plat::Path::toFileUrl(item.path));
        else if (!item.url.isEmpty())
            texts.append(QString::fromLatin1(item.url.toEncoded(QUrl::FullyEncoded)));
        else
            texts.append(QString());
    }
    QJsonObject message;
    message.insert(kItemsKey, texts);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

MivLaunchArguments MivLaunchArguments::decode(const QByteArray& message)
{
    MivLaunchArguments result;
    const QJsonDocument document = QJsonDocument::fromJson(message);
    if (!document.isObject())
        return result;
    const QJsonArray texts = document.object().value(kItemsKey).toArray();
    for (const QJsonValue& value : texts) {
        if (result.items.size() == kMaxItems)
            break;
        const QString text = value.toString();
        Item item;
        // Only absolute paths: the sender resolved them against its own
        // folder. Any other file URL stays a URL, which the item factory
        // refuses and the opening tells.
        const QString path = schemeOf(text) == QLatin1String("file") ? plat::Path::fromFileUrl(text) : QString();
        if (path.startsWith(QLatin1Char('/')) && plat::Path::isNameable(path)) {
            item.path = plat::PathString::standardizingPath(path);
            item.text = item.path;
        } else if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            const QUrl url = QUrl::fromEncoded(text.toLatin1(), QUrl::StrictMode);
            if (url.isValid() && !url.scheme().isEmpty()) {
                item.url = url;
                item.text = url.toDisplayString(QUrl::RemovePassword);
            }
        }
        result.items.append(item);
    }
    return result;
}
