/*
 * Feeds one spooled file to an archive writer. open() obtains the writer and starts the spool, and
 * handOver() copies the spool into an entry of known size, committing at once if there was no copy
 * context.
 */
#include "app/archives/MivLibArchiveUploader.h"

#include "app/archives/MivLibArchiveRoot.h"
#include "app/archives/MivLibArchiveWriter.h"

#include "FileData/MivFileData.h"

MivLibArchiveUploader::MivLibArchiveUploader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveRoot> root,
                                             QString entryName)
    : MivSpooledEntryUploader(std::move(data), true)
    , m_root(std::move(root))
    , m_entryName(std::move(entryName))
{
}

MivLibArchiveUploader::~MivLibArchiveUploader() = default;

bool MivLibArchiveUploader::open(quint64, const MivCopyContextPtr& context)
{
    // Ends an earlier transfer before the writer is replaced.
    close();
    plat::Error error;
    m_writer = m_root ? m_root->writerForContext(context, &error) : nullptr;
    m_ownWriter = !context;
    // A name the format cannot hold is refused before any byte is read.
    if (!m_writer || !target() || !m_writer->takes(m_entryName, &error)) {
        if (error)
            setRemError(error);
        m_writer.reset();
        return false;
    }
    startSpooling();
    return true;
}

bool MivLibArchiveUploader::handOver(MivEntrySpool spool, const MivFileDataPtr& source, plat::Error* error)
{
    const auto write = [this](const char* bytes, qint64 count, plat::Error* failure) {
        return m_writer->writeData(bytes, count, failure);
    };
    // The spool's size goes into the header before the data, so readBack() must deliver exactly
    // that many bytes or finishEntry() fails. The && chain stops at the first failure, and a
    // writer of its own is then not committed.
    const bool written = m_writer->beginFile(m_entryName, spool.size(), quint32(source->posix().value_or(0644)),
                                             source->modificationDate(), error)
                         && spool.readBack(write, error) && m_writer->finishEntry(error);
    return written && (!m_ownWriter || m_root->commitWriter(m_writer, error));
}

void MivLibArchiveUploader::releaseWriter() { m_writer.reset(); }
