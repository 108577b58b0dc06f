#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <memory>

class MivLibArchiveReader;

namespace plat {
class Error;
}

// The reader of an archive that every entry copied out of it in one
// operation uses, kept in the operation's copy context: entries taken in
// the archive's order cost one pass over it. A transfer holds the reader
// from its open to its close; a transfer that starts while another holds
// it gets a reader of its own, so neither waits for the other nor reads
// from the other's place. The context's reader goes when the operation
// closes its context.
class MivLibArchiveSharedReader
{
public:
    // The context's reader of the archive, taken for the caller until
    // release(); made on first use. Without a context, or while another
    // transfer holds it, a reader of the caller's own. Null with the error
    // when the archive cannot be read.
    static std::shared_ptr<MivLibArchiveSharedReader> acquire(const MivCopyContextPtr& context, const QString& path,
                                                              plat::Error* error);
    static void closeInContext(const MivCopyContextPtr& context, const QString& path);

    explicit MivLibArchiveSharedReader(std::unique_ptr<MivLibArchiveReader> reader);
    ~MivLibArchiveSharedReader();

    MivLibArchiveReader& reader() const { return *m_reader; }
    void release() { m_taken.store(false); }

private:
    static QString key(const QString& path);

    const std::unique_ptr<MivLibArchiveReader> m_reader;
    std::atomic<bool> m_taken{false};
};

using MivLibArchiveSharedReaderPtr = std::shared_ptr<MivLibArchiveSharedReader>;
Q_DECLARE_METATYPE(MivLibArchiveSharedReaderPtr)
