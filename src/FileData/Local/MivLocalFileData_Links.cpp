#include "FileData/Local/MivLocalFileData.h"

#include "FileData/Local/MivDesktopOpener.h"
#include "FileData/Local/MivLocalFileDataCache.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivItemHooks.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

void MivLocalFileData::findLinkTarget(const QString& path, const MivLocalFileAttributes& attributes)
{
    const QByteArray native = plat::Path::toNative(path);
    // The link's own size is its text's length; a link rewritten since the
    // status read may be longer, so grow until the text fits.
    std::vector<char> buffer(size_t(qBound<qint64>(64, attributes.size() + 1, qint64(1) << 16)));
    for (;;) {
        const ssize_t length = ::readlink(native.constData(), buffer.data(), buffer.size());
        if (length < 0)
            return;  // no text: the link keeps its flag and has no target
        if (size_t(length) < buffer.size()) {
            const QString text = plat::Path::fromNative(QByteArray(buffer.data(), qsizetype(length)));
            setLinkPath(MivFileUtils::resolveLink(text, path));
            return;
        }
        if (buffer.size() >= (1u << 20))
            return;
        buffer.resize(buffer.size() * 2);
    }
}

QUrl MivLocalFileData::resolveAliasFile() const { return QUrl(); }

MivFileDataPtr MivLocalFileData::resolveLink()
{
    const QString target = linkPath();
    if (target.isEmpty())
        return nullptr;
    return MivItemHooks::makeInstanceForURL(plat::Path::toFileQUrl(target), true);
}

MivFileDataPtr MivLocalFileData::createSymbolicLinkWithName(const QString& name, const QString& withDestinationPath,
                                                          const MivFileDataPtr&, const MivCopyContextPtr&, plat::Error* error)
{
    // Made where the folder really is, so a link made in a linked folder
    // lands in the target folder.
    const QString path = plat::PathString::appendingPathComponent(realPath(), name);
    const QByteArray target = plat::Path::toNative(withDestinationPath);
    const QByteArray native = plat::Path::toNative(path);
    if (name.isEmpty() || !plat::Path::isNameable(path) || !plat::Path::isNameable(withDestinationPath)
        || ::symlink(target.constData(), native.constData()) != 0) {
        const int err = name.isEmpty() || !plat::Path::isNameable(path) || !plat::Path::isNameable(withDestinationPath) ? EINVAL : errno;
        if (error)
            *error = plat::errorFromErrno(err, plat::FileAccess::Writing, path);
        return nullptr;
    }
    return MivLocalFileDataCache::makeFreshItemForPath(path, true);
}

bool MivLocalFileData::doOpen()
{
    if ((folder() && !filePackage()) || (filePackage() && showContentAllowed()))
        return false;
    const QString path = realPath();
    if (path.isEmpty()) {
        setShowContentAllowed(false);
        return false;
    }
    // The desktop opens the file with the application bound to its type;
    // a failure is told to the user, not only logged.
    MivDesktopOpener::open(path);
    setShowContentAllowed(false);
    return true;
}
