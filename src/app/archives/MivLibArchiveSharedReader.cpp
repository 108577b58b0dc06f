/*
 * Hands out archive readers so that transfers of one operation can continue the same pass.
 * acquire() looks in the copy context under a lock and marks the reader taken; the holder gives it
 * back with release(), and closeInContext() drops the context's reference.
 */
#include "app/archives/MivLibArchiveSharedReader.h"

#include "app/archives/MivLibArchiveReader.h"

#include "FileData/Transfer/MivCopyContext.h"
#include "platform/Mutex.h"

MivLibArchiveSharedReader::MivLibArchiveSharedReader(std::unique_ptr<MivLibArchiveReader> reader)
    : m_reader(std::move(reader))
{
}

MivLibArchiveSharedReader::~MivLibArchiveSharedReader() = default;

QString MivLibArchiveSharedReader::key(const QString& path) { return QStringLiteral("libarchive:") + path; }

std::shared_ptr<MivLibArchiveSharedReader> MivLibArchiveSharedReader::acquire(const MivCopyContextPtr& context,
                                                                              const QString& path, plat::Error* error)
{
    static plat::Mutex making;
    plat::MutexLock lock(making);
    if (context) {
        if (auto shared = context->value(key(path)).value<MivLibArchiveSharedReaderPtr>()) {
            // The exchange tests and takes in one step: whoever gets false owns the reader, and
            // whoever gets true goes on to open another.
            if (!shared->m_taken.exchange(true))
                return shared;
        }
    }
    std::unique_ptr<MivLibArchiveReader> reader = MivLibArchiveReader::open(path, error);
    if (!reader)
        return nullptr;
    auto shared = std::make_shared<MivLibArchiveSharedReader>(std::move(reader));
    shared->m_taken.store(true);
    // A reader opened because the stored one was busy is not stored, so the first keeps its place.
    if (context && !context->value(key(path)).value<MivLibArchiveSharedReaderPtr>())
        context->setValue(key(path), QVariant::fromValue(shared));
    return shared;
}

void MivLibArchiveSharedReader::closeInContext(const MivCopyContextPtr& context, const QString& path)
{
    if (context)
        context->remove(key(path));
}
