// GLib's headers first and without Qt's "signals" keyword, which a member of
// theirs would otherwise turn into "public".
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "platform/Applications.h"

#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/Process.h"

#include <QCoreApplication>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaximumEntrySize = 1 << 20;
constexpr const char* kGroup = "Desktop Entry";

// A free function has no class to take a translation context from, so the context "Applications"
// is named here.
QString tr(const char* text)
{
    return QCoreApplication::translate("Applications", text);
}

// Owners of GLib's objects and strings.
struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree
{
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GKeyFileFree
{
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using GString = std::unique_ptr<gchar, GFree>;

// Null stays a null QString, which lets callers tell a missing key from an empty value.
QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Any other code becomes 256, for example EISDIR when the path is a folder, which opens but cannot
// be read. The POSIX error goes along as the underlying error, so the exact cause is not lost.
Error readingError(int code, const QString& path)
{
    // The codes callers test on reading: no such file 260, no permission 257.
    const qint64 cocoa = code == ENOENT || code == ENOTDIR ? 260 : (code == EACCES || code == EPERM ? 257 : 256);
    QVariantMap info;
    info.insert(QLatin1String(kLocalizedDescriptionKey), tr("The file \u201C%1\u201D couldn\u2019t be opened.").arg(path));
    info.insert(QLatin1String(kFilePathErrorKey), path);
    info.insert(QLatin1String(kUnderlyingErrorKey), QVariant::fromValue(posixError(code)));
    return Error(QString::fromLatin1(kFileErrorDomain), cocoa, info);
}

// Error 259 with the given text as its description. The path key is left out when there is no
// path, since commandLines can be given an entry's text with an empty path.
Error formatError(const QString& path, const QString& why)
{
    QVariantMap info;
    info.insert(QLatin1String(kLocalizedDescriptionKey), why);
    if (!path.isEmpty())
        info.insert(QLatin1String(kFilePathErrorKey), path);
    return Error(QString::fromLatin1(kFileErrorDomain), 259, info);
}

// Used for a missing program, a missing TryExec, a missing terminal, and a desktop file that GIO
// gives no application for.
Error programMissingError(const QString& program)
{
    QVariantMap info;
    info.insert(QLatin1String(kLocalizedDescriptionKey), tr("The program \u201C%1\u201D could not be found.").arg(program));
    info.insert(QLatin1String(kFilePathErrorKey), program);
    return Error(QString::fromLatin1(kPosixErrorDomain), ENOENT, info);
}

// Reads the whole file into *text, which is written only on success; each failure closes the
// descriptor and sets the error first.
bool readEntry(const QString& path, QByteArray* text, Error* error)
{
    const int fd = ::open(Path::toNative(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Error::assign(error, readingError(errno, path));
        return false;
    }
    QByteArray data;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any byte arrives is no failure; the read is
        // simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // close() may overwrite errno, so the code of the failed read is saved before it.
            const int code = errno;
            ::close(fd);
            Error::assign(error, readingError(code, path));
            return false;
        }
        if (count == 0)
            break;
        data.append(buffer, count);
        // Checked after each chunk, so memory stays within the limit plus one 16 KiB buffer even
        // if the file never ends, as with a device. A file of exactly 1 MiB still passes.
        if (data.size() > kMaximumEntrySize) {
            ::close(fd);
            Error::assign(error, formatError(path, tr("The file \u201C%1\u201D is not a desktop entry.").arg(path)));
            return false;
        }
    }
    ::close(fd);
    *text = data;
    return true;
}

// The [Desktop Entry] group as GLib's key-file reader gives it: string
// escapes resolved, localized values for the current locale.
class Entry
{
public:
    // Both conditions must hold: GLib can parse the text, and the text has the [Desktop Entry]
    // group. The constructor is private, so an Entry from outside the class has passed this check.
    static std::optional<Entry> parse(const QByteArray& text, const QString& path, Error* error)
    {
        Entry entry;
        entry.m_path = path;
        GError* failure = nullptr;
        if (!g_key_file_load_from_data(entry.m_file.get(), text.constData(), gsize(text.size()), G_KEY_FILE_NONE,
                                       &failure)
            || !g_key_file_has_group(entry.m_file.get(), kGroup)) {
            // Still null when the text parsed well and only the group is missing.
            if (failure)
                g_error_free(failure);
            Error::assign(error, formatError(path, tr("The file \u201C%1\u201D is not a desktop entry.").arg(path)));
            return std::nullopt;
        }
        return entry;
    }

    // A null string for a missing key or a value that is not valid.
    QString value(const char* key) const
    {
        return fromUtf8(GString(g_key_file_get_string(m_file.get(), kGroup, key, nullptr)).get());
    }
    QString localizedValue(const char* key) const
    {
        return fromUtf8(GString(g_key_file_get_locale_string(m_file.get(), kGroup, key, nullptr, nullptr)).get());
    }
    // GLib answers FALSE for a missing or malformed value, so such a key counts as false.
    bool booleanValue(const char* key) const
    {
        return g_key_file_get_boolean(m_file.get(), kGroup, key, nullptr);
    }
    const QString& path() const { return m_path; }

    bool commandLines(const QStringList& parameters, QList<QStringList>* result, Error* error) const;

private:
    Entry() : m_file(g_key_file_new(), GKeyFileFree()) {}

    QString m_path;
    // Copies of an Entry share one key file. That works because the file is only read after
    // parse() has loaded it.
    std::shared_ptr<GKeyFile> m_file;
};

// Splits Exec into tokens, looks which file codes it uses, then expands the codes inside each
// token. Splitting comes before expanding so that a parameter with spaces or quotes remains one
// argument. *result is written only when every command line names a program.
bool Entry::commandLines(const QStringList& parameters, QList<QStringList>* result, Error* error) const
{
    const QByteArray exec = value("Exec").toUtf8();
    gint count = 0;
    gchar** split = nullptr;
    GError* failure = nullptr;
    if (exec.isEmpty() || !g_shell_parse_argv(exec.constData(), &count, &split, &failure)) {
        // An empty Exec never reaches GLib's parser, so there is no message and the text about a
        // missing program is used instead.
        const QString why = failure ? fromUtf8(failure->message) : QString();
        if (failure)
            g_error_free(failure);
        Error::assign(error, formatError(m_path, why.isEmpty() ? tr("The desktop entry names no program to run.")
                                                               : tr("The desktop entry\u2019s command cannot be read: %1").arg(why)));
        return false;
    }
    QStringList tokens;
    for (gint i = 0; i < count; ++i)
        tokens << QString::fromUtf8(split[i]);
    g_strfreev(split);

    bool single = false;
    bool list = false;
    for (const QString& token : tokens) {
        // The inner ++i steps over the code together with its percent sign, so "%%f" counts as an
        // escaped percent sign and a plain f, not as a file code. The bound leaves out a percent
        // sign at the very end, which has no code after it.
        for (qsizetype i = 0; i + 1 < token.size(); ++i) {
            if (token.at(i) != u'%')
                continue;
            const QChar code = token.at(++i);
            single = single || code == u'f' || code == u'u';
            list = list || code == u'F' || code == u'U';
        }
    }

    const QString name = localizedValue("Name");
    const QString icon = localizedValue("Icon");
    // Builds the argument vector of one run from the parameters given to that run; tokens, name
    // and icon are the same for all runs.
    auto expand = [&](const QStringList& given) {
        // The parameter that %f and %u stand for. When Exec also has %F or %U, all parameters
        // arrive in one call and this is just the first of them.
        const QString one = given.isEmpty() ? QString() : given.first();
        QStringList argv;
        for (const QString& token : tokens) {
            // Each parameter becomes an argument of its own, and an empty list adds none. This
            // works only for a token that is the code alone; inside a longer token %F and %U are
            // dropped below.
            if (token == u"%F" || token == u"%U") {
                argv += given;
                continue;
            }
            // Without parameters the argument disappears, but a parameter that is an empty string
            // is still passed as an empty argument.
            if (token == u"%f" || token == u"%u") {
                if (!given.isEmpty())
                    argv.append(one);
                continue;
            }
            // One token turns into two arguments, or into none when the entry has no icon.
            if (token == u"%i") {
                if (!icon.isEmpty())
                    argv << QStringLiteral("--icon") << icon;
                continue;
            }
            QString expanded;
            // Set once the token adds a character of its own. Without parameters "--file=%f"
            // therefore stays as "--file=", while "%c" in an entry without a Name vanishes.
            bool literal = token.isEmpty(); // a quoted empty argument stays
            for (qsizetype i = 0; i < token.size(); ++i) {
                const QChar c = token.at(i);
                // A percent sign at the end of the token has no code and is kept as it stands.
                if (c != u'%' || i + 1 == token.size()) {
                    expanded.append(c);
                    literal = true;
                    continue;
                }
                // The index moves over the token, not over the expanded text, so a parameter that
                // itself contains "%c" is inserted unchanged.
                switch (token.at(++i).unicode()) {
                case u'%': expanded.append(u'%'), literal = true; break;
                case u'f':
                case u'u': expanded.append(one); break;
                case u'c': expanded.append(name); break;
                case u'k': expanded.append(m_path); break;
                // Lists and the icon stand only as whole arguments; deprecated
                // (%d %D %n %N %v %m) and unknown codes are dropped.
                default: break;
                }
            }
            // An argument made only of codes that expand to nothing is removed,
            // not passed as an empty argument.
            if (literal || !expanded.isEmpty())
                argv.append(expanded);
        }
        return argv;
    };

    QList<QStringList> lines;
    // "view %f" with the parameters a and b gives two lines, [view, a] and [view, b]. With "view
    // %F" it is one line, [view, a, b]. No parameters at all also give one line, so the program
    // still runs once.
    if (single && !list && parameters.size() > 1) {
        for (const QString& parameter : parameters)
            lines.append(expand({parameter}));
    } else {
        lines.append(expand(parameters));
    }
    // An Exec of just "%f" without parameters expands to an empty line, and a quoted empty program
    // name to an empty first argument. Both are refused here because prepareProcesses takes
    // first() of each line unchecked.
    for (const QStringList& line : lines) {
        if (line.isEmpty() || line.first().isEmpty()) {
            Error::assign(error, formatError(m_path, tr("The desktop entry names no program to run.")));
            return false;
        }
    }
    *result = lines;
    return true;
}

// Copies what is needed out of a GAppInfo, which the caller keeps owning. Applications without a
// desktop file give nothing, as there is no path to identify them by. The filename and the icon
// are borrowed from app; the string from g_icon_to_string is a new one and is freed through
// GString.
std::optional<Applications::Info> infoOf(GAppInfo* app)
{
    if (!G_IS_DESKTOP_APP_INFO(app))
        return std::nullopt;
    const char* filename = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
    if (!filename)
        return std::nullopt;
    Applications::Info info;
    info.desktopFile = Path::fromNative(QByteArray(filename));
    info.id = fromUtf8(g_app_info_get_id(app));
    info.name = fromUtf8(g_app_info_get_name(app));
    if (GIcon* icon = g_app_info_get_icon(app))
        info.iconName = fromUtf8(GString(g_icon_to_string(icon)).get());
    return info;
}

} // namespace

// The suffix has 8 characters, so a file named just ".desktop" does not count. The comparison is
// case-sensitive.
bool Applications::isDesktopEntryPath(const QString& path)
{
    const QString name = PathString::lastPathComponent(path);
    return name.size() > 8 && name.endsWith(QLatin1String(".desktop"));
}

QList<Applications::Info> Applications::forContentType(const QString& mimeType)
{
    QList<Info> found;
    if (mimeType.isEmpty())
        return found;
    // The list and a reference to each application belong to this function. infoOf copies its
    // strings, so both can be released after the loop.
    GList* apps = g_app_info_get_all_for_type(mimeType.toUtf8().constData());
    for (GList* app = apps; app; app = app->next) {
        if (auto info = infoOf(G_APP_INFO(app->data)))
            found.append(*info);
    }
    g_list_free_full(apps, g_object_unref);
    return found;
}

std::optional<Applications::Info> Applications::info(const QString& desktopFile)
{
    if (desktopFile.isEmpty())
        return std::nullopt;
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> app(
        g_desktop_app_info_new_from_filename(Path::toNative(desktopFile).constData()));
    return app ? infoOf(G_APP_INFO(app.get())) : std::nullopt;
}

bool Applications::openUrls(const QString& desktopFile, const QStringList& urls, Error* error)
{
    Error::clear(error);
    // An empty path skips GIO and ends in the same error as a file GIO cannot use.
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> app(
        desktopFile.isEmpty() ? nullptr : g_desktop_app_info_new_from_filename(Path::toNative(desktopFile).constData()));
    if (!app) {
        Error::assign(error, programMissingError(desktopFile));
        return false;
    }
    // The GList stores bare pointers into these byte arrays, so they have to live until the launch
    // has returned. g_list_free then frees only the list's nodes, not the text.
    std::vector<QByteArray> bytes;
    bytes.reserve(urls.size());
    GList* list = nullptr;
    for (const QString& url : urls) {
        bytes.push_back(url.toUtf8());
        list = g_list_append(list, bytes.back().data());
    }
    GError* failure = nullptr;
    const bool launched = g_app_info_launch_uris(G_APP_INFO(app.get()), list, nullptr, &failure);
    g_list_free(list);
    if (!launched) {
        QVariantMap info;
        info.insert(QLatin1String(kLocalizedDescriptionKey),
                    failure ? fromUtf8(failure->message) : tr("The application could not be started."));
        info.insert(QLatin1String(kFilePathErrorKey), desktopFile);
        Error::assign(error, Error(QString::fromLatin1(kFileErrorDomain), 256, info));
    }
    if (failure)
        g_error_free(failure);
    return launched;
}

// When parsing fails, parse() has set the error and *result stays untouched.
bool Applications::commandLines(const QByteArray& entryText, const QString& entryPath, const QStringList& parameters,
                                QList<QStringList>* result, Error* error)
{
    const auto entry = Entry::parse(entryText, entryPath, error);
    return entry && entry->commandLines(parameters, result, error);
}

// Does all checks before anything is started, and the first failure ends it with an empty vector.
// Success gives at least one process, since Entry::commandLines yields at least one line, so an
// empty answer means failure.
std::vector<std::shared_ptr<Process>> Applications::prepareProcesses(const QString& desktopFile,
                                                                     const QStringList& parameters, Error* error)
{
    QByteArray text;
    if (!readEntry(desktopFile, &text, error))
        return {};
    const auto entry = Entry::parse(text, desktopFile, error);
    if (!entry)
        return {};
    // An entry without a Type key is let through; a Type that is present, even an empty one, has
    // to be "Application".
    if (const QString type = entry->value("Type"); !type.isNull() && type != u"Application") {
        Error::assign(error, formatError(desktopFile, tr("The desktop entry \u201C%1\u201D does not describe an application.")
                                                          .arg(desktopFile)));
        return {};
    }
    if (const QString test = entry->value("TryExec"); !test.isEmpty() && Process::findExecutable(test).isNull()) {
        Error::assign(error, programMissingError(test));
        return {};
    }
    QList<QStringList> lines;
    if (!entry->commandLines(parameters, &lines, error))
        return {};

    QStringList terminalPrefix;
    if (entry->booleanValue("Terminal")) {
        const QString emulator = Process::findExecutable(QStringLiteral("x-terminal-emulator"));
        if (emulator.isNull()) {
            Error::assign(error, programMissingError(QStringLiteral("x-terminal-emulator")));
            return {};
        }
        // The tool's own program and arguments follow "-e", which tells the terminal what to run.
        terminalPrefix << emulator << QStringLiteral("-e");
    }

    std::vector<std::shared_ptr<Process>> prepared;
    const QString folder = entry->value("Path");
    for (QStringList line : lines) {
        // Looked up before the terminal is put in front, so a missing tool is reported under its
        // own name and not hidden behind a terminal that does start. One missing program discards
        // the processes prepared so far, none of which has been started.
        const QString program = Process::findExecutable(line.first());
        if (program.isNull()) {
            Error::assign(error, programMissingError(line.first()));
            return {};
        }
        line.first() = program;
        // With a terminal the line becomes emulator, "-e", program, arguments; its first element
        // is then the emulator, and mid(1) passes on the rest.
        line = terminalPrefix + line;
        auto process = std::make_shared<Process>(line.first(), line.mid(1));
        process->setWorkingDirectory(folder);
        prepared.push_back(std::move(process));
    }
    return prepared;
}

// If preparing fails, the loop has nothing to walk and the answer is empty. If a later start
// fails, the processes already started are not stopped but returned along with the error, so a
// caller has to look at both.
std::vector<std::shared_ptr<Process>> Applications::launch(const QString& desktopFile, const QStringList& parameters,
                                                           Error* error)
{
    std::vector<std::shared_ptr<Process>> started;
    for (auto& process : prepareProcesses(desktopFile, parameters, error)) {
        if (!process->start(error))
            break;
        started.push_back(std::move(process));
    }
    return started;
}

} // namespace plat
