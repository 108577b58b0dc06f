#include "app/archives/MivSpooledEntryUploader.h"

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
