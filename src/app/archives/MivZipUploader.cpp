/*
 * Turns one copied file into an entry of a zip writer: open() picks the writer before any byte is
 * spooled, handOver() builds the entry from the finished spool and queues it, and releaseWriter()
 * drops the reference.
 */
#include "app/archives/MivZipUploader.h"

#include "app/archives/MivZipRoot.h"
#include "app/archives/MivZipWriter.h"

#include "FileData/MivFileData.h"

#include <sys/stat.h>

MivZipUploader::MivZipUploader(MivFileDataPtr data, std::shared_ptr<MivZipRoot> root, QString entryName,
                               QByteArray replaces)
    : MivSpooledEntryUploader(std::move(data), true)
    , m_root(std::move(root))
    , m_entryName(std::move(entryName))
    , m_replaces(std::move(replaces))
{
}

MivZipUploader::~MivZipUploader() = default;

bool MivZipUploader::open(quint64, const MivCopyContextPtr& context)
{
    plat::Error error;
    if (!m_root || m_entryName.isEmpty() || !m_root->checkWritable(&error)) {
        if (error)
            setRemError(error);
        return false;
    }
    // Without a context nobody else commits this writer, so handOver() must.
    m_ownWriter = !context;
    m_writer = m_root->writerForContext(context);
    if (!m_writer)
        return false;
    startSpooling();
    return true;
}

bool MivZipUploader::handOver(MivEntrySpool spool, const MivFileDataPtr& source, plat::Error* error)
{
    const qint64 posix = source ? source->posix().value_or(0) : 0;
    MivZipWriter::Entry entry;
    entry.name = m_entryName;
    entry.replaces = m_replaces;
    // Only permission bits are kept from the source: 0100600 gives 0600, while none at all gives
    // 0644.
    entry.mode = S_IFREG | ((posix & 07777) ? quint32(posix & 07777) : 0644);
    // With an invalid date the writer sets no time on the entry.
    entry.date = source ? source->modificationDate() : QDateTime();
    entry.level = m_root->level();
    entry.data = std::move(spool);
    // add() may itself commit all waiting entries once its limits are reached, so its error can
    // concern an earlier one.
    return m_writer->add(std::move(entry), error) && (!m_ownWriter || m_root->commit(m_writer, error));
}

void MivZipUploader::releaseWriter() { m_writer.reset(); }
