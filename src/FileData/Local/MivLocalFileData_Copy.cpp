#include "FileData/Local/MivLocalFileData.h"

#include "FileData/Local/MivLocalVolumeInfo.h"
#include "FileData/Local/MivLocalFileDownloader.h"
#include "FileData/Local/MivLocalFileUploader.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivOpenFolder.h"
#include "platform/EntryMetadata.h"
#include "platform/Error.h"
#include "platform/Path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <sys/file.h>
#include <unistd.h>

namespace {

// from: the file the bytes came from (a link's target); to: the file they
// went to.
bool copyLocalAttributes(const QString& from, const QString& to, bool perms)
{
    if (from.isEmpty() || to.isEmpty())
        return false;
    // Through descriptors: the file a link leads to on both sides, and
    // nothing that waits on a FIFO.
    const int fromFd = plat::Path::open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fromFd < 0)
        return false;
    const int toFd = plat::Path::open(to, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat info;
    const bool ok = toFd >= 0 && ::fstat(fromFd, &info) == 0;
    if (ok) {
        unsigned parts = plat::EntryMetadata::ExtendedAttributes | plat::EntryMetadata::Owner | plat::EntryMetadata::Times;
        if (perms)
            parts |= plat::EntryMetadata::Mode;
        plat::EntryMetadata::copy(plat::Path::toNative(from), fromFd, plat::Path::toNative(to), toFd, info, parts);
    }
    ::close(fromFd);
    if (toFd >= 0)
        ::close(toFd);
    return ok;
}

} // namespace

std::shared_ptr<IMivStreamHandlerDelegate> MivLocalFileData::createDownloadDelegate()
{
    return std::make_shared<MivLocalFileDownloader>(selfPtr());
}

std::shared_ptr<IMivStreamHandlerDelegate> MivLocalFileData::createUploadDelegate()
{
    return std::make_shared<MivLocalFileUploader>(selfPtr());
}

bool MivLocalFileData::copyAttributes(const MivFileDataPtr& source, bool perms, const MivCopyContextPtr&, plat::Error* error)
{
    // A local source gives what the local file operations give a copy:
    // attributes, owner, times to the nanosecond, and the mode when asked,
    // read from the file the bytes came from.
    if (const auto* local = dynamic_cast<const MivLocalFileData*>(source.get())) {
        bool copied = false;
        if (link()) {
            // A link made for a link: its own owner and times, never what it
            // leads to.
            struct stat info;
            const QByteArray from = plat::Path::toNative(local->sourcePath());
            if (plat::Path::lstat(local->sourcePath(), &info) == 0 && plat::Path::isNameable(sourcePath())) {
                plat::EntryMetadata::copy(from, -1, plat::Path::toNative(sourcePath()), -1, info,
                                          plat::EntryMetadata::Owner | plat::EntryMetadata::Times);
                copied = true;
            }
        } else {
            copied = copyLocalAttributes(local->realPath(), realPath(), perms);
        }
        if (copied) {
            refresh();
            return true;
        }
    }
    bool done = true;
    if (source) {
        plat::Error failure;
        done = updateAttributes(perms ? source->posixForLocalCopy() : std::nullopt, source->creationDate(),
                                source->modificationDate(), QString(), QString(), QString(), &failure);
        if (!done)
            plat::Error::assign(error, failure);
    }
    refresh();
    return done;
}

void MivLocalFileData::closeContext(const MivCopyContextPtr& context)
{
    if (!context)
        return;
    MivOpenFolder::release(context);
    // Taken out first, so no other user of the context sees descriptors
    // that are being closed.
    const QVariantList locks = context->take(QStringLiteral("locks")).toList();
    for (const QVariant& entry : locks) {
        const int fd = entry.toInt();
        ::flock(fd, LOCK_UN);
        if (fd > 0)
            ::close(fd);
    }
}

std::shared_ptr<IMivVolumeInfo> MivLocalFileData::resolveVolumeInfo()
{
    return std::make_shared<MivLocalVolumeInfo>(realPath());
}

namespace {

std::optional<qint64> sizeOrNone(qint64 value)
{
    return value < 0 ? std::nullopt : std::optional<qint64>(value);
}

} // namespace

std::optional<qint64> MivLocalFileData::fileSystemAvailableSize() const
{
    return sizeOrNone(MivLocalVolumeInfo(itemPath()).fileSystemAvailableSize());
}

std::optional<qint64> MivLocalFileData::fileSystemFreeSize() const
{
    return sizeOrNone(MivLocalVolumeInfo(itemPath()).fileSystemFreeSize());
}

std::optional<qint64> MivLocalFileData::fileSystemSize() const
{
    return sizeOrNone(MivLocalVolumeInfo(itemPath()).fileSystemSize());
}
