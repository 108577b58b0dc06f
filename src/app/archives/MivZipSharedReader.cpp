/*
 * Gives the transfers of one operation a common zip reader, looked up in the copy context under a
 * key built from the archive's path and opened at the first request. Without a context every call
 * opens a reader for its caller alone. closeInContext drops the context's reference, and a
 * transfer that still holds the shared pointer keeps the reader alive until it lets go.
 */
#include "app/archives/MivZipSharedReader.h"

#include "app/archives/MivZipReader.h"

#include "FileData/Transfer/MivCopyContext.h"

std::atomic<int> MivZipSharedReader::s_made{0};

MivZipSharedReader::MivZipSharedReader(std::unique_ptr<MivZipReader> reader)
    : m_reader(std::move(reader))
{
    s_made.fetch_add(1);
}

// Defined here because destroying the unique_ptr needs the complete MivZipReader, which the header
// only declares.
MivZipSharedReader::~MivZipSharedReader() = default;

QString MivZipSharedReader::key(const QString& path) { return QStringLiteral("zipfile:") + path; }

std::shared_ptr<MivZipSharedReader> MivZipSharedReader::forContext(const MivCopyContextPtr& context,
                                                                   const QString& path, plat::Error* error)
{
    // Transfers of one operation may start together: one of them makes it.
    static plat::Mutex making;
    // Held across lookup, opening and storing, so a second caller waits and then finds the first
    // one's reader.
    plat::MutexLock lock(making);
    if (context) {
        if (auto shared = context->value(key(path)).value<MivZipSharedReaderPtr>())
            return shared;
    }
    std::unique_ptr<MivZipReader> reader = MivZipReader::open(path, error);
    if (!reader)
        return nullptr;
    auto shared = std::make_shared<MivZipSharedReader>(std::move(reader));
    if (context)
        context->setValue(key(path), QVariant::fromValue(shared));
    return shared;
}

void MivZipSharedReader::closeInContext(const MivCopyContextPtr& context, const QString& path)
{
    if (context)
        context->remove(key(path));
}
