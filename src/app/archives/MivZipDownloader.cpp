/*
 * Gives the copy engine one zip entry as a stream of bytes. open() finds the entry in the shared
 * reader and opens a libzip handle on it, handleDataBuffer() reads on from there, and close()
 * gives both back. m_read counts the bytes delivered since open() and is held against the recorded
 * length. fail() sets the error and gives the -1 that handleDataBuffer() answers with.
 */
#include "app/archives/MivZipDownloader.h"

#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipSharedReader.h"

#include <QCoreApplication>

#include <zip.h>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivZipDownloader", text); }

} // namespace

MivZipDownloader::MivZipDownloader(MivFileDataPtr data, std::shared_ptr<MivZipEntry> entry, QString archivePath,
                                   QString password, QString link)
    : MivFileLoader(std::move(data), false)
    , m_entry(std::move(entry))
    , m_archivePath(std::move(archivePath))
    , m_password(std::move(password))
    , m_link(std::move(link))
{
}

MivZipDownloader::~MivZipDownloader() { close(); }

qint64 MivZipDownloader::fail(const plat::Error& error)
{
    setRemError(error);
    return -1;
}

bool MivZipDownloader::open(quint64, const MivCopyContextPtr& context)
{
    close();
    m_read = 0;
    // An unresolved link has no entry either, so it is tested first to get its own message.
    if (!m_entry && !m_link.isEmpty()) {
        // Nor is it copied as a file holding its text.
        fail(MivZipReader::makeError(
            MivZipReader::kEntryUnreadable,
            tr("The link “%1” leads to no file of the archive “%2”.").arg(m_link, m_archivePath)));
        return false;
    }
    if (!m_entry) {
        fail(MivZipReader::makeError(MivZipReader::kEntryUnreadable,
                                     tr("The archive “%1” holds no such entry.").arg(m_archivePath)));
        return false;
    }
    plat::Error error;
    std::shared_ptr<MivZipSharedReader> shared = MivZipSharedReader::forContext(context, m_archivePath, &error);
    if (!shared) {
        fail(error);
        return false;
    }
    plat::MutexLock lock(shared->lock());
    const MivZipReader& reader = shared->reader();
    const qint64 index = reader.find(m_entry->index(), m_entry->rawName());
    if (index < 0) {
        fail(MivZipReader::makeError(MivZipReader::kEntryUnreadable,
                                     tr("The archive “%1” no longer holds “%2”.").arg(m_archivePath, m_entry->name())));
        return false;
    }
    // Without a password an encrypted entry goes the plain way too; libzip refuses it, and the
    // message below says it is encrypted.
    m_file = m_entry->crypted() && !m_password.isEmpty()
                 ? zip_fopen_index_encrypted(reader.archive(), zip_uint64_t(index), 0, m_password.toUtf8().constData())
                 : zip_fopen_index(reader.archive(), zip_uint64_t(index), 0);
    if (!m_file) {
        const QString what = m_entry->crypted() ? tr("“%1” is encrypted") : tr("“%1” cannot be read");
        fail(reader.lastError(MivZipReader::kEntryUnreadable, what.arg(m_entry->name())));
        return false;
    }
    // Kept only on success: a set m_file thus implies a set m_shared, which close() needs to reach
    // the lock.
    m_shared = std::move(shared);
    return true;
}

qint64 MivZipDownloader::handleDataBuffer(char* buffer, qint64, qint64 length)
{
    if (!m_file)
        return -1;
    // A request for nothing must not reach the checks below, where 0 bytes mean the end of the
    // entry.
    if (length <= 0)
        return 0;
    // The offset is not used: each read goes on where the last one stopped.
    const zip_int64_t n = zip_fread(m_file, buffer, zip_uint64_t(length));
    if (n < 0) {
        return fail(MivZipReader::makeError(
            MivZipReader::kEntryUnreadable,
            tr("“%1” cannot be read: %2").arg(m_entry->name(), QString::fromUtf8(zip_file_strerror(m_file)))));
    }
    if (n == 0 && m_read != m_entry->length()) {
        return fail(MivZipReader::makeError(
            MivZipReader::kEntryUnreadable,
            tr("“%1” ends after %2 of its %3 bytes.").arg(m_entry->name()).arg(m_read).arg(m_entry->length())));
    }
    // Compared with what is left: of 100 recorded bytes with 96 read, a read of 8 exceeds the
    // remaining 4 and fails, so m_read never passes the length.
    if (n > m_entry->length() - m_read) {
        return fail(MivZipReader::makeError(
            MivZipReader::kEntryUnreadable,
            tr("“%1” holds more than its recorded %2 bytes.").arg(m_entry->name()).arg(m_entry->length())));
    }
    m_read += n;
    return qint64(n);
}

void MivZipDownloader::close()
{
    if (m_file) {
        // The handle belongs to the archive behind m_shared, so it is closed while that is still
        // held. The lock ends with this block, before m_shared lets go of the reader that owns it.
        plat::MutexLock lock(m_shared->lock());
        zip_fclose(m_file);
        m_file = nullptr;
    }
    m_shared.reset();
}
