/*
 * Feeds one archive entry to a copy through a reader shared within the copy context. open acquires
 * that reader and seeks to the entry, and handleDataBuffer then reads until a count of 0,
 * comparing the total with the recorded length where one is known. The reader is held from a
 * successful open until the end of the entry or close, whichever comes first. Errors are stored on
 * the loader through fail.
 */
#include "app/archives/MivLibArchiveDownloader.h"

#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivLibArchiveSharedReader.h"

#include <QCoreApplication>

#include <sys/stat.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveDownloader", text); }

} // namespace

MivLibArchiveDownloader::MivLibArchiveDownloader(MivFileDataPtr data, std::shared_ptr<MivLibArchiveEntry> entry,
                                                 QString archivePath)
    : MivFileLoader(std::move(data), false)
    , m_entry(std::move(entry))
    , m_archivePath(std::move(archivePath))
{
}

// Gives the reader back when the transfer was dropped before its end.
MivLibArchiveDownloader::~MivLibArchiveDownloader() { close(); }

// Returns -1 so that handleDataBuffer can pass it straight on as its answer.
qint64 MivLibArchiveDownloader::fail(const plat::Error& error)
{
    setRemError(error);
    return -1;
}

bool MivLibArchiveDownloader::open(quint64, const MivCopyContextPtr& context)
{
    // Gives back a reader still held from an earlier open before another is acquired.
    close();
    m_read = 0;
    m_finished = false;
    if (!m_entry) {
        fail(MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                            tr("“%1” holds no such entry").arg(m_archivePath)));
        return false;
    }
    if (S_ISLNK(mode_t(m_entry->permsx()))) {
        // A link has no bytes of its own: what it leads to is copied, or it
        // is made as a link.
        fail(MivLibArchiveReader::makeError(
            MivLibArchiveReader::kFailed,
            tr("“%1” is a link whose target the archive does not hold").arg(m_entry->fields().name)));
        return false;
    }
    plat::Error error;
    std::shared_ptr<MivLibArchiveSharedReader> reader =
        MivLibArchiveSharedReader::acquire(context, m_archivePath, &error);
    if (!reader) {
        fail(error);
        return false;
    }
    if (!reader->reader().seek(m_entry->fields().dataIndex(), m_entry->fields().dataName(), &error)) {
        // m_reader is not set yet, so close would not release this one.
        reader->release();
        fail(error);
        return false;
    }
    m_reader = std::move(reader);
    return true;
}

qint64 MivLibArchiveDownloader::handleDataBuffer(char* buffer, qint64 offset, qint64 length)
{
    // Must come before the check of m_reader, which is already gone at the end: a further call
    // gets 0 again and not an error.
    if (m_finished)
        return 0;
    if (!m_reader)
        return -1;
    // Without this, a request for no bytes could bring a count of 0, which is taken as the end of
    // the entry below.
    if (length - offset <= 0)
        return 0;
    plat::Error error;
    const qint64 count = m_reader->reader().read(buffer + offset, length - offset, &error);
    if (count < 0)
        return fail(error);
    const MivLibArchiveEntry::Fields& fields = m_entry->fields();
    // With 1,000 bytes recorded and 900 read, a count of 0 means the entry is short, and 101 is
    // more than the 100 left. m_read therefore stays within the recorded length. An unknown length
    // is not checked.
    if (fields.lengthKnown) {
        if (count == 0 && m_read != fields.length) {
            return fail(MivLibArchiveReader::makeError(
                MivLibArchiveReader::kFailed,
                tr("“%1” ends after %2 of its %3 bytes").arg(fields.name).arg(m_read).arg(fields.length)));
        }
        if (count > fields.length - m_read) {
            return fail(MivLibArchiveReader::makeError(
                MivLibArchiveReader::kFailed,
                tr("“%1” holds more than its recorded %2 bytes").arg(fields.name).arg(fields.length)));
        }
    }
    m_read += count;
    if (count == 0) {
        // Done with the entry: the next transfer may go on from here,
        // even when this one is closed only later.
        m_reader->release();
        // Cleared so that close does not release the reader a second time. This happens on the
        // read that returns 0, not on the one with the last bytes, so the caller has to read until
        // then.
        m_reader.reset();
        m_finished = true;
    }
    return count;
}

// May be called repeatedly, since m_reader is empty after the first call.
void MivLibArchiveDownloader::close()
{
    if (m_reader)
        m_reader->release();
    m_reader.reset();
}
