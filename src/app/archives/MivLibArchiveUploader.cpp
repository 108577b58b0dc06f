#include "app/archives/MivLibArchiveUploader.h"

#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveWriter.h"

MivLibArchiveUploader::MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root,
                                             QString entryName)
    : MivFileLoader(std::move(data), true)
    , m_root(std::move(root))
    , m_entryName(std::move(entryName))
{
}

MivLibArchiveUploader::~MivLibArchiveUploader() { close(); }

qint64 MivLibArchiveUploader::fail(const plat::Error& error)
{
    m_failed = true;
    setRemError(error);
    return -1;
}

bool MivLibArchiveUploader::open(quint64, const MivCopyContextPtr& context)
{
    close();
    m_failed = false;
    plat::Error error;
    m_writer = m_root ? m_root->writerForContext(context, &error) : nullptr;
    m_ownWriter = !context;
    const MivFileDataPtr source = target();
    if (!m_writer || !source
        || !m_writer->beginFile(m_entryName, source->size(), quint32(source->posix().value_or(0644)),
                                source->modificationDate(), &error)) {
        fail(error);
        m_writer.reset();
        return false;
    }
    return true;
}

qint64 MivLibArchiveUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    if (!m_writer)
        return -1;
    plat::Error error;
    if (!m_writer->writeData(buffer + offset, length - offset, &error))
        return fail(error);
    return length - offset;
}

void MivLibArchiveUploader::close()
{
    if (!m_writer)
        return;
    plat::Error error;
    const bool finished = m_writer->finishEntry(&error);
    if (!finished)
        fail(error);
    // Outside an operation the entry is committed on its own.
    if (m_ownWriter && finished && !m_failed && !m_root->commitWriter(m_writer, &error))
        fail(error);
    m_writer.reset();
}
