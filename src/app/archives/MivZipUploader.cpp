#include "app/archives/MivZipUploader.h"

#include "app/archives/MivZipRoot.h"
#include "app/archives/MivZipWriter.h"

#include "FileData/MivFileData.h"

#include <sys/stat.h>

MivZipUploader::MivZipUploader(MivFileDataPtr data, std::shared_ptr<MivZipRoot> root, QString entryName,
                               QByteArray replaces)
    : MivFileLoader(std::move(data), true)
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
    m_ownWriter = !context;
    m_writer = m_root->writerForContext(context);
    m_spool = MivEntrySpool();
    m_settled = false;
    return m_writer != nullptr;
}

qint64 MivZipUploader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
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

void MivZipUploader::processFinishWithSource(const MivFileDataPtr& source, bool result)
{
    if (!m_writer || m_settled)
        return;
    m_settled = true;
    if (!result) {
        m_spool = MivEntrySpool();
        return;
    }
    const MivFileDataPtr from = source ? source : target();
    const qint64 posix = from ? from->posix().value_or(0) : 0;
    MivZipWriter::Entry entry;
    entry.name = m_entryName;
    entry.replaces = m_replaces;
    entry.mode = S_IFREG | ((posix & 07777) ? quint32(posix & 07777) : 0644);
    entry.date = from ? from->modificationDate() : QDateTime();
    entry.level = m_root->level();
    entry.data = std::move(m_spool);
    plat::Error error;
    bool written = m_writer->add(std::move(entry), &error);
    if (written && m_ownWriter)
        written = m_root->commit(m_writer, &error);
    if (!written)
        setRemError(error);
}

void MivZipUploader::close()
{
    // A transfer that never finished hands nothing over.
    m_settled = true;
    m_spool = MivEntrySpool();
    m_writer.reset();
}
