#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// A command line, read with QCommandLineParser: "mivo [options] [LEFT [RIGHT]]".
// One item opens in the active side; two open LEFT in the left side and
// RIGHT in the right one. An item is a local path (made absolute against the
// launch's working folder; "file:" URLs count as paths) or a URL of another
// scheme, which is kept for the item factory.
//
// Paths are text through plat::Path's codec, so a name that is not UTF-8
// ("caf\xE9") survives; they leave the process only as file URLs.
struct MivLaunchArguments
{
    enum class Request {
        Open,
        // Print text to standard output and end with success.
        Help,
        Version,
        // Print text to standard error and end with failure.
        Invalid,
    };

    // One positional argument. Exactly one of path and url is set, except
    // for an empty argument, which keeps its position and opens nothing.
    struct Item
    {
        QString path;
        QUrl url;
        // The argument as given, for alerts that name it.
        QString text;

        bool isEmpty() const { return path.isEmpty() && url.isEmpty(); }
        bool operator==(const Item& other) const = default;
    };

    // Options that Qt takes for itself ("-style", "-platform") are unknown to
    // the program: read before the application object exists they are let
    // through, so --help and --version work without a display; read after
    // it has removed them, anything left is refused.
    enum class UnknownOptions { Pass, Refuse };

    Request request = Request::Open;
    // The help or version text, or the reason the command line was refused.
    QString text;
    // LEFT, then RIGHT; at most two.
    QList<Item> items;
    // Positional arguments beyond RIGHT: not opened, named in a warning.
    QStringList ignored;

    bool isEmpty() const { return items.isEmpty(); }

    // The program's arguments as the kernel gave them (argv[1] on), through
    // plat::Path's codec: QCoreApplication::arguments() turns bytes that are
    // not UTF-8 into U+FFFD.
    static QStringList fromArgv(int argc, const char* const* argv);
    // The current folder through the same codec; "/" when there is none.
    static QString currentFolder();

    // arguments do not include the program name.
    static MivLaunchArguments parse(const QStringList& arguments, const QString& workingFolder,
                                    UnknownOptions unknown = UnknownOptions::Refuse);

    // The single-instance channel's message (JSON of ASCII texts: paths as
    // file URLs, other URLs fully encoded), and back. A message that is not
    // one of ours decodes to no items; a text that is neither an absolute
    // file URL nor a URL with a scheme keeps its position and opens nothing.
    QByteArray encode() const;
    static MivLaunchArguments decode(const QByteArray& message);
};
