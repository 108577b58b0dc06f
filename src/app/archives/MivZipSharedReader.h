#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Mutex.h"

#include <QMetaType>
#include <QString>

#include <atomic>
#include <memory>

class MivZipReader;

namespace plat {
class Error;
}

// One reader of a zip archive shared by every entry copied out of it in
// one operation, kept in the operation's copy context: the archive is
// opened and its directory read once per operation, not once per entry.
// libzip's archive object is not safe to use from two threads, and the
// engine may run transfers side by side, so every call on it is made
// holding lock(). The reader is dropped when the operation closes its
// context (or drops it).
class MivZipSharedReader
{
public:
    // The context's reader of the archive, made and stored on first use;
    // a reader of its own without a context. Null with the error when the
    // archive cannot be read.
    static std::shared_ptr<MivZipSharedReader> forContext(const MivCopyContextPtr& context, const QString& path,
                                                          plat::Error* error);
    // Drops the context's reader of the archive.
    static void closeInContext(const MivCopyContextPtr& context, const QString& path);
    // Readers made since the process started (for tests).
    static int madeCount() { return s_made.load(); }

    explicit MivZipSharedReader(std::unique_ptr<MivZipReader> reader);
    ~MivZipSharedReader();

    plat::Mutex& lock() MIV_RETURN_CAPABILITY(m_lock) { return m_lock; }
    MivZipReader& reader() const { return *m_reader; }

private:
    static QString key(const QString& path);

    static std::atomic<int> s_made;
    plat::Mutex m_lock;
    const std::unique_ptr<MivZipReader> m_reader;
};

using MivZipSharedReaderPtr = std::shared_ptr<MivZipSharedReader>;
Q_DECLARE_METATYPE(MivZipSharedReaderPtr)
