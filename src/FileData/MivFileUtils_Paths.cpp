#include "FileData/MivFileUtils.h"

#include "FileData/MivErrorPresenter.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PS = plat::PathString;

namespace {

// The rest of the path after the base, when the base is a leading part of
// it that ends at a component boundary; null otherwise.
QString restAfterBase(const QString& path, const QString& base)
{
    if (base.isEmpty() || !path.startsWith(base))
        return QString();
    if (path.size() == base.size())
        return QString(QLatin1String(""));
    if (base.endsWith(QLatin1Char('/')))
        return path.mid(base.size());
    if (path.at(base.size()) == QLatin1Char('/'))
        return path.mid(base.size() + 1);
    return QString();
}

} // namespace

QString MivFileUtils::calculateUUID()
{
    // Upper case, like every UUID text the program writes; QUuid writes lower case.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString MivFileUtils::pathForTemporaryFileWithPrefix(const QString& prefix)
{
    return PS::appendingPathComponent(PS::temporaryDirectory(), prefix + QLatin1Char('-') + calculateUUID());
}

QString MivFileUtils::createLocalTempFile(bool folder, bool withAutoDealloc)
{
    Q_UNUSED(withAutoDealloc);
    const QString path = pathForTemporaryFileWithPrefix(QLatin1String(kTemporaryPrefix));
    // mkstemp/mkdtemp refuse a name without "XXXXXX"; O_EXCL and mkdir give
    // the same exclusive creation on the name itself.
    if (folder)
        return plat::Path::mkdir(path, 0700) == 0 ? path : QString();
    const int fd = plat::Path::open(path, O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
        return QString();
    ::close(fd);
    return path;
}

QString MivFileUtils::createLocalTempDir()
{
    return createLocalTempFile(true, false);
}

// The only place that writes a renamed copy's name; the copy conflict rule
// of the operations asks here.
QString MivFileUtils::resolveNameForOverwriteRename(const QString& name)
{
    const QString extension = PS::pathExtension(name);
    const QString base = PS::deletingPathExtension(name) + QLatin1String(kOverwriteRenameSuffix);
    return extension.isEmpty() ? base : base + QLatin1Char('.') + extension;
}

namespace {

// The path without trailing slashes; the root stays "/".
QStringView withoutTrailingSlashes(QStringView path)
{
    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == QLatin1Char('/'))
        --end;
    return path.first(end);
}

} // namespace

// Every listed item asks for these when refreshed: views keep them free of
// the copies the path-string forms make on the way.
QStringView MivFileUtils::extensionView(QStringView path)
{
    // One walk back from the end: the last dot ends it, unless it begins
    // the last part (a hidden file's name); a "/" first means none. Finding
    // the last part and then its dot walked every name twice, and an item's
    // refresh asks for its extension several times.
    const QStringView trimmed = withoutTrailingSlashes(path);
    for (qsizetype i = trimmed.size(); i-- > 0;) {
        const char16_t c = trimmed[i].unicode();
        if (c == u'/')
            return {};
        if (c == u'.')
            return i == 0 || trimmed[i - 1] == QLatin1Char('/') ? QStringView() : trimmed.sliced(i + 1);
    }
    return {};
}

QStringView MivFileUtils::stemView(QStringView path)
{
    const QStringView trimmed = withoutTrailingSlashes(path);
    const QStringView extension = extensionView(trimmed);
    return extension.isEmpty() ? trimmed : trimmed.first(trimmed.size() - extension.size() - 1);
}

QString MivFileUtils::resolveExtension(const QString& path)
{
    if (path.isNull())
        return QString();
    const QStringView extension = extensionView(path);
    if (extension.isEmpty())
        return QString();
    // An item's refresh asks several times, and a listing's entries one after
    // another mostly share a few extensions: each thread keeps the text it
    // gave last, shared instead of copied again.
    thread_local QString last;
    if (QStringView(last) != extension)
        last = extension.toString();
    return last;
}

QString MivFileUtils::resolvePath(const QUrl& url)
{
    if (url.isEmpty())
        return QString();
    // A URL keeps its scheme in lower case: this is the case-blind test of
    // "file" without copying and comparing the scheme's text.
    if (url.isLocalFile())
        return plat::Path::fromFileUrl(url);
    return url.path(QUrl::FullyDecoded);
}

QString MivFileUtils::resolveRelativePath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    return plat::Path::realPath(PS::standardizingPath(PS::expandingTildeInPath(path)));
}

QString MivFileUtils::resolveRelativePathTo(const QString& path, const QString& usingBase)
{
    if (usingBase == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/')) ? path.mid(1) : QString();
    return restAfterBase(path, usingBase);
}

QString MivFileUtils::relativePathFor(const QString& name, const QString& usingPath, const QString& usingBase)
{
    if (usingBase.isEmpty())
        return QString();
    QString base = usingBase;
    if (base.size() > 1 && base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!name.isEmpty())
        base = PS::appendingPathComponent(base, name);

    const QString inside = restAfterBase(usingPath, base);
    if (!inside.isNull())
        return inside;

    const QString parent = PS::deletingLastPathComponent(usingPath);
    if (parent.isEmpty())
        return QString();
    const QString below = restAfterBase(base, parent);
    if (below.isNull())
        return QString();
    QStringList components;
    for (qsizetype i = 0, n = PS::pathComponents(below).size(); i < n; ++i)
        components << QStringLiteral("..");
    components << PS::lastPathComponent(usingPath);
    return PS::pathWithComponents(components);
}

QString MivFileUtils::resolveLink(const QString& link, const QString& forPath)
{
    if (link.isNull() || link.startsWith(QLatin1Char('/')))
        return link;
    return PS::appendingPathComponent(PS::deletingLastPathComponent(forPath), link);
}

QString MivFileUtils::stripUserDataInPath(const QString& path)
{
    if (!path.contains(QLatin1Char('@')))
        return path;
    const qsizetype start = path.indexOf(QLatin1String("//"));
    if (start < 0)
        return path;
    const qsizetype authority = start + 2;
    qsizetype end = authority;
    while (end < path.size() && path[end] != QLatin1Char('/') && path[end] != QLatin1Char('?')
           && path[end] != QLatin1Char('#'))
        ++end;
    const qsizetype at = path.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority)
        return path;
    return path.left(authority) + path.mid(at + 1);
}

QByteArray MivFileUtils::readFileHead(const QString& path, qsizetype size)
{
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    QByteArray head(size, Qt::Uninitialized);
    const ssize_t got = ::read(fd, head.data(), size_t(head.size()));
    ::close(fd);
    if (got < 0)
        return QByteArray();
    if (got == 0)
        return QByteArray("");
    head.truncate(got);
    return head;
}

std::optional<plat::Error> MivFileUtils::contentRefusal(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || plat::Path::stat(path, &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    return notRegularFileError(path, info.st_mode);
}

plat::Error MivFileUtils::notRegularFileError(const QString& path, mode_t type)
{
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -1, QCoreApplication::translate("MivFileUtils", "\u201C%1\u201D is %2, not a file: it has no contents to open.")
                .arg(PS::lastPathComponent(path), plat::fileTypeDescription(type)));
}
