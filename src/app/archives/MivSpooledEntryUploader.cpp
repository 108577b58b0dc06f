#include "app/archives/MivSpooledEntryUploader.h"

#include "FileData/MivFileData.h"
#include "platform/PosixError.h"

#include <sys/stat.h>

#include <utility>

void MivSpooledEntryUploader::startSpooling()
{
    m_spool = MivEntrySpool();
    m_spooling = true;
}

qint64 MivSpooledEntryUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    if (!m_spooling)
        return -1;
    if (length <= offset)
        return 0;
    plat::Error error;
    if (!m_spool.append(buffer + offset, length - offset, &error)) {
        setRemError(error);
        return -1;
    }
    return length - offset;
}

bool MivSpooledEntryUploader::takesDescriptor() const
{
    // Only an entry nothing was spooled for yet: the read makes all of it.
    return m_spooling && m_spool.size() == 0;
}

bool MivSpooledEntryUploader::copyFromDescriptor(int fd, const Progress& progress)
{
    if (!takesDescriptor())
        return false;
    // The size the file has now sizes the memory that takes it.
    struct stat info;
    const qint64 expected = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : 0;
    int readError = 0;
    plat::Error error;
    if (m_spool.appendFrom(fd, expected, progress, &readError, &error))
        return true;
    // A failed read names the source, as its own reading side would.
    if (readError) {
        const auto source = target();
        setRemError(
            plat::errorFromErrno(readError, plat::FileAccess::Reading, source ? source->realPath() : QString()));
    } else if (error) {
        setRemError(error);
    }
    return false;
}

void MivSpooledEntryUploader::processFinishWithSource(const MivFileDataPtr& source, bool result)
{
    if (!m_spooling)
        return;
    m_spooling = false;
    MivEntrySpool spool = std::exchange(m_spool, MivEntrySpool());
    if (!result)
        return;
    plat::Error error;
    if (!handOver(std::move(spool), source ? source : target(), &error))
        setRemError(error);
}

void MivSpooledEntryUploader::close()
{
    m_spooling = false;
    m_spool = MivEntrySpool();
    releaseWriter();
}
