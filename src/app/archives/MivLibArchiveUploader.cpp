#include "app/archives/MivLibArchiveUploader.h"

#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveWriter.h"

#include "FileData/MivFileData.h"

MivLibArchiveUploader::MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root,
                                             QString entryName)
    : MivFileLoader(std::move(data), true)
    , m_root(std::move(root))
    , m_entryName(std::move(entryName))
{
}

MivLibArchiveUploader::~MivLibArchiveUploader() = default;

bool MivLibArchiveUploader::open(quint64, const MivCopyContextPtr& context)
{
    close();
    plat::Error error;
    m_writer = m_root ? m_root->writerForContext(context, &error) : nullptr;
    m_ownWriter = !context;
    m_spool = MivEntrySpool();
    m_settled = false;
    if (!m_writer || !target() || !m_writer->takes(m_entryName, &error)) {
        if (error)
            setRemError(error);
        m_writer.reset();
        return false;
    }
    return true;
}

qint64 MivLibArchiveUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    if (!m_writer || m_settled)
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

void MivLibArchiveUploader::processFinishWithSource(const MivFileDataPtr& source, bool result)
{
    if (!m_writer || m_settled)
        return;
    m_settled = true;
    const MivEntrySpool spool = std::exchange(m_spool, MivEntrySpool());
    if (!result)
        return;
    const MivFileDataPtr from = source ? source : target();
    plat::Error error;
    bool written =
        m_writer->beginFile(m_entryName, spool.size(), quint32(from ? from->posix().value_or(0644) : 0644),
                            from ? from->modificationDate() : QDateTime(), &error)
        && spool.readBack([this](const char* bytes, qint64 count,
                                 plat::Error* failure) { return m_writer->writeData(bytes, count, failure); },
                          &error)
        && m_writer->finishEntry(&error);
    if (written && m_ownWriter)
        written = m_root->commitWriter(m_writer, &error);
    if (!written)
        setRemError(error);
}

void MivLibArchiveUploader::close()
{
    // A transfer that never finished hands nothing over.
    m_settled = true;
    m_spool = MivEntrySpool();
    m_writer.reset();
}
