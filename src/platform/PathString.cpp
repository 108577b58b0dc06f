#include "platform/PathString.h"

#include "platform/Path.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace plat::PathString {

namespace {

const QChar kSlash = QLatin1Char('/');

// Home folder from the password database; getpw*_r because any thread may ask.
QString homeFromPasswd(const QByteArray* name)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    for (int attempt = 0; attempt < 4; ++attempt) {
        passwd entry {};
        passwd* found = nullptr;
        const int rc = name ? ::getpwnam_r(name->constData(), &entry, buffer.data(), buffer.size(), &found)
                            : ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (rc != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return QString();
        return Path::fromNative(found->pw_dir);
    }
    return QString();
}

// Index one past the last character that is not a trailing "/"; 1 for a
// path made of slashes only (its root).
qsizetype endWithoutTrailingSlashes(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == kSlash)
        --end;
    return end;
}

} // namespace

QString strippingTrailingSlashes(const QString& path)
{
    return path.left(endWithoutTrailingSlashes(path));
}

QStringView lastPathComponentView(QStringView path)
{
    // Every item made from a URL or path asks, and every listed name's
    // extension: a plain loop, as Qt's search for one character is its
    // general substring search.
    const qsizetype end = endWithoutTrailingSlashes(path);
    if (end == 1)
        return path.first(1);
    qsizetype start = end;
    while (start > 0 && path[start - 1] != kSlash)
        --start;
    return path.sliced(start, end - start);
}

QString lastPathComponent(const QString& path)
{
    const QStringView last = lastPathComponentView(path);
    // A path that is its own last part is shared, not copied.
    return last.size() == path.size() ? path : last.toString();
}

QString pathExtension(const QString& path)
{
    const QString name = lastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file; it starts no extension.
    if (dot <= 0 || name == QLatin1String("/"))
        return QString(QLatin1String(""));
    return name.mid(dot + 1);
}

QString deletingPathExtension(const QString& path)
{
    const QString trimmed = strippingTrailingSlashes(path);
    const QString extension = pathExtension(trimmed);
    if (extension.isEmpty())
        return trimmed;
    return trimmed.left(trimmed.size() - extension.size() - 1);
}

QString deletingLastPathComponent(const QString& path)
{
    const QString trimmed = strippingTrailingSlashes(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(kSlash);
    if (slash < 0)
        return QString(QLatin1String(""));
    const QString parent = strippingTrailingSlashes(trimmed.left(slash));
    return parent.isEmpty() ? QString(kSlash) : parent;
}

QString appendingPathComponent(const QString& path, const QString& component)
{
    QString joined;
    if (path.isEmpty()) {
        joined = component;
    } else if (component.isEmpty()) {
        joined = path;
    } else {
        joined.reserve(path.size() + 1 + component.size());
        joined.append(path).append(kSlash).append(component);
    }
    // Collapse runs of "/" the join may have made, and any already there.
    // Every entry of a walk is joined, and nearly no join holds a run: the
    // text is only scanned, and rewritten in place from the first run on.
    const qsizetype size = joined.size();
    qsizetype run = 1;
    while (run < size && !(joined.at(run) == kSlash && joined.at(run - 1) == kSlash))
        ++run;
    if (run < size) {
        QChar* text = joined.data();
        qsizetype kept = run;
        for (qsizetype read = run + 1; read < size; ++read) {
            if (text[read] == kSlash && text[kept - 1] == kSlash)
                continue;
            text[kept++] = text[read];
        }
        joined.truncate(kept);
    }
    // Callers tell "no path" from an empty one: a join never gives the former.
    if (joined.isNull())
        joined = QLatin1String("");
    return strippingTrailingSlashes(joined);
}

QString expandingTildeInPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(kSlash);
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    QString home;
    if (user.isEmpty()) {
        home = homeDirectory();
    } else {
        home = homeDirectoryForUser(user);
    }
    if (home.isEmpty())
        return path;
    return appendingPathComponent(home, slash < 0 ? QString() : path.mid(slash));
}

QStringList pathComponents(const QString& path)
{
    QStringList components;
    if (path.startsWith(kSlash))
        components << QString(kSlash);
    for (const QString& part : path.split(kSlash, Qt::SkipEmptyParts))
        components << part;
    return components;
}

QString pathWithComponents(const QStringList& components)
{
    QString result;
    for (const QString& component : components)
        result = result.isEmpty() && component == QLatin1String("/") ? QString(kSlash)
                                                                     : appendingPathComponent(result, component);
    return result;
}

QString standardizingPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString expanded = expandingTildeInPath(path);
    const bool absolute = expanded.startsWith(kSlash);
    QStringList kept;
    for (const QString& part : expanded.split(kSlash, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") && absolute) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept << part;
    }
    if (absolute)
        return kSlash + kept.join(kSlash);
    if (kept.isEmpty())
        return QString(QLatin1Char('.'));
    // "./~root" names the folder "~root" here; without its "./" the result
    // would name root's home the next time it is standardised.
    if (kept.first().startsWith(QLatin1Char('~')) && !expanded.startsWith(QLatin1Char('~')))
        return QStringLiteral("./") + kept.join(kSlash);
    return kept.join(kSlash);
}

QString homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return Path::fromNative(home);
    return homeFromPasswd(nullptr);
}

QString homeDirectoryForUser(const QString& userName)
{
    if (userName.isEmpty() || !Path::isNameable(userName))
        return QString();
    const QByteArray name = Path::toNative(userName);
    return homeFromPasswd(&name);
}

QString temporaryDirectory()
{
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp)
        return strippingTrailingSlashes(Path::fromNative(tmp));
    return QStringLiteral("/tmp");
}

} // namespace plat::PathString
