#include "FileData/Local/MivLocalFileDownloader.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivOpenFolder.h"
#include "platform/BlockingAllowed.h"
#include "platform/FileState.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the kernel reads ahead of a file without being told (128 KiB).
constexpr off_t kPlainReadAhead = 128 << 10;

} // namespace

MivLocalFileDownloader::MivLocalFileDownloader(MivFileDataPtr data)
    : MivFileLoader(std::move(data), false)
{
}

MivLocalFileDownloader::~MivLocalFileDownloader() { close(); }

bool MivLocalFileDownloader::open(quint64, const MivCopyContextPtr& context)
{
    plat::assertBlockingAllowed();
    const QString path = m_data ? m_data->realPath() : QString();
    // The files of one folder are looked up by name in it, opened once.
    QByteArray name;
    const auto folder = MivOpenFolder::forFile(context, MivOpenFolder::Side::Source, path, &name);
    const auto statAt = [&](struct stat* info) {
        return folder ? ::fstatat(folder->fd(), name.constData(), info, 0) : plat::Path::stat(path, info);
    };
    const auto openAt = [&](int flags) {
        return folder ? ::openat(folder->fd(), name.constData(), flags) : plat::Path::open(path, flags);
    };
    // Only a regular file has contents to copy: a FIFO would wait for a
    // writer forever, a device would give bytes without end, or act on being
    // opened. Such an entry is refused before it is opened; one swapped in
    // after that look cannot make the open wait (O_NONBLOCK) and is judged
    // by the descriptor itself.
    const auto refuse = [&] {
        MIV_LOG_INFO(QStringLiteral("Local read refused %1: no regular file").arg(plat::Path::toFileUrl(path)));
        setLastError(MivErrorPresenter::makeFileOperationErrorWithCode(
            -1, QCoreApplication::translate("MivLocalFileDownloader",
                                            "\"%1\" is not a regular file: only the contents of files can be copied.")
                    .arg(plat::PathString::lastPathComponent(path))));
        return false;
    };
    struct stat info;
    if (!path.isEmpty() && statAt(&info) == 0 && !S_ISREG(info.st_mode))
        return refuse();
    // Reading for a copy leaves the source's access time as it was (as the
    // copy carries it over); only the owner (or root) may ask for that.
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = path.isEmpty() ? -1 : openAt(kFlags | O_NOATIME);
    const bool noAccessTime = fd >= 0;
    if (fd < 0 && errno == EPERM)
        fd = openAt(kFlags);
    if (fd >= 0) {
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return refuse();
        }
        // Reads of a regular file never wait anyway; back to plain reads
        // (of the flags a descriptor may change, only O_NOATIME stays).
        ::fcntl(fd, F_SETFL, noAccessTime ? O_NOATIME : 0);
    }
    if (fd < 0) {
        const plat::Error error =
            path.isEmpty() ? MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivLocalFileDownloader", "The item has no local path."))
                           : plat::errorFromErrno(errno, plat::FileAccess::Reading, path);
        MIV_LOG_INFO(QStringLiteral("Local read of %1 cannot start: %2").arg(path, error.description()));
        setLastError(error);
        return false;
    }
    // The whole file is read once from start to end; a file within the
    // kernel's usual read-ahead gains nothing from saying so.
    if (info.st_size > kPlainReadAhead)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_opened = info;
    m_read = 0;
    m_atEnd = false;
    if (const int previous = _stream.exchange(fd); previous >= 0)
        ::close(previous);
    return true;
}

qint64 MivLocalFileDownloader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    const int fd = _stream.load();
    if (fd < 0 || length <= offset)
        return 0;
    // A read that came back short once the whole size the file had when it
    // was opened was read met the end: asking again only to hear 0 doubled
    // the reads of a small file. A file that grew since is no sound copy
    // anyway (sourceUnchanged).
    if (m_atEnd)
        return 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer + offset, size_t(length - offset));
        if (n >= 0) {
            m_read += n;
            m_atEnd = n > 0 && n < length - offset && m_read >= m_opened.st_size;
            return n;
        }
        if (errno == EINTR)
            continue;
        setLastError(plat::errorFromErrno(errno, plat::FileAccess::Reading, m_data->realPath()));
        return -1;
    }
}

bool MivLocalFileDownloader::sourceUnchanged() const
{
    // Closed, there is nothing left to judge: the copy already ended.
    const int fd = _stream.load();
    struct stat now;
    return fd < 0 || (::fstat(fd, &now) == 0 && plat::sameFileState(now, m_opened));
}

void MivLocalFileDownloader::close()
{
    if (const int fd = _stream.exchange(-1); fd >= 0)
        ::close(fd);
}
