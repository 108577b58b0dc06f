#include "FileData/Local/MivLocalFileUploader.h"

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivOpenFolder.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/ReplacingFile.h"

#include <sys/stat.h>

#include <QCoreApplication>

#include <cerrno>

namespace {

// What the kernel copies of this thread learnt: the pairs of file systems
// between which it cannot copy are not asked again for every file. The
// buffer those copies need is let go after each file.
plat::ReplacingFile::CopyState& copyStateOfThisThread()
{
    thread_local plat::ReplacingFile::CopyState state;
    return state;
}

} // namespace

MivLocalFileUploader::MivLocalFileUploader(MivFileDataPtr data)
    : MivFileLoader(std::move(data), true)
{
}

MivLocalFileUploader::~MivLocalFileUploader() { close(); }

bool MivLocalFileUploader::open(quint64, const MivCopyContextPtr& context)
{
    // The entry itself: a link that holds the name is replaced by the file,
    // as a local copy replaces it, never written through to what it leads
    // to (which may be anywhere).
    const QString path = m_data ? m_data->sourcePath() : QString();
    // The files of one folder are written and named in it by their names,
    // the folder opened once.
    QByteArray name;
    auto folder = MivOpenFolder::forFile(context, MivOpenFolder::Side::Target, path, &name);
    auto file = folder ? std::make_unique<plat::ReplacingFile>(folder->fd(), std::move(name), path)
                       : std::make_unique<plat::ReplacingFile>(path);
    plat::Error error;
    if (path.isEmpty() || !file->open(&error)) {
        if (!error)
            error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivLocalFileUploader", "The item has no local path."));
        MIV_LOG_INFO(QStringLiteral("OSXUploader STREAM: %1, status: %2, error: %3, file URL: %4")
                         .arg(path)
                         .arg(7)
                         .arg(error.description(), path));
        setLastError(error);
        return false;
    }
    plat::MutexLock lock(m_mutex);
    _stream = std::move(file);
    m_folder = std::move(folder);
    m_started = false;
    m_closed.store(false);
    return true;
}

void MivLocalFileUploader::keepHolesOfSparseSource()
{
    if (m_started)
        return;
    m_started = true;
    // Other sources are written as they come.
    if (const auto source = std::dynamic_pointer_cast<MivLocalFileData>(target())) {
        struct stat info;
        const QString from = source->realPath();
        if (!from.isEmpty() && plat::Path::stat(from, &info) == 0 && S_ISREG(info.st_mode)
            && qint64(info.st_blocks) * 512 < qint64(info.st_size))
            _stream->setSparse(true);
    }
}

qint64 MivLocalFileUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    plat::MutexLock lock(m_mutex);
    if (!_stream)
        return 0;
    const qint64 count = length - offset;
    if (count <= 0)
        return 0;
    keepHolesOfSparseSource();
    plat::Error error;
    if (!_stream->write(buffer + offset, count, &error)) {
        setLastError(error);
        return -1;
    }
    return count;
}

bool MivLocalFileUploader::takesDescriptor() const
{
    plat::MutexLock lock(m_mutex);
    // Only a file nothing was written to yet: the kernel's copy starts it.
    return _stream && _stream->fd() >= 0 && !m_started;
}

bool MivLocalFileUploader::copyFromDescriptor(int fd, const Progress& progress)
{
    std::unique_ptr<plat::ReplacingFile> file;
    {
        // The file is the copy's alone while the kernel fills it, so a close
        // (a cancel) never waits for the copy; it stops it at the next report.
        plat::MutexLock lock(m_mutex);
        file = std::move(_stream);
        m_started = true;
    }
    if (!file)
        return false;
    bool stopped = false;
    plat::ReplacingFile::CopyState& state = copyStateOfThisThread();
    plat::Error error;
    const bool copied = file->copyFrom(
        fd, &error,
        [&](qint64 done) {
            stopped = m_closed.load() || (progress && !progress(done));
            return !stopped;
        },
        &state);
    const int err = errno;
    state.buffer.reset();
    if (!copied) {
        // A failed read names the source, as reading it in chunks would.
        if (!stopped) {
            const bool writing = error.userInfo().contains(QLatin1String(plat::kFilePathErrorKey));
            const auto source = target();
            setLastError(writing ? error
                                 : plat::errorFromErrno(err, plat::FileAccess::Reading,
                                                        source ? source->realPath() : QString()));
        }
        return false;
    }
    plat::MutexLock lock(m_mutex);
    if (m_closed.load())
        return false;
    _stream = std::move(file);
    return true;
}

void MivLocalFileUploader::processFinishWithSource(const MivFileDataPtr&, bool result)
{
    std::unique_ptr<plat::ReplacingFile> file;
    {
        plat::MutexLock lock(m_mutex);
        file = std::move(_stream);
    }
    if (!file)
        return;
    plat::Error error;
    // A new file is written as cp writes one; only a file that takes an
    // existing one's place is flushed first (a move flushes before it
    // removes its source).
    if (result
        && !file->commit(&error, plat::ReplacingFile::Replacement::Replace,
                         plat::ReplacingFile::Flush::BeforeReplacing))
        setLastError(error);
    // Without a success the file's destructor removes what was written.
}

void MivLocalFileUploader::close()
{
    m_closed.store(true);
    plat::MutexLock lock(m_mutex);
    // Still open: the copy never finished, so nothing replaces the target.
    _stream.reset();
}

void MivLocalFileUploader::processCancelOperation() { close(); }
