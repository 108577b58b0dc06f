#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QByteArray>

#include <optional>

// Pulls an item's bytes straight from its download delegate on the caller's
// thread, one chunk per read. A reader that could not open the item is
// closed from the start.
class MivFileSyncDataReader
{
public:
    MivFileSyncDataReader(const MivFileDataPtr& file, qint64 bufferSize, const MivCopyContextPtr& context);
    ~MivFileSyncDataReader();
    MivFileSyncDataReader(const MivFileSyncDataReader&) = delete;
    MivFileSyncDataReader& operator=(const MivFileSyncDataReader&) = delete;

    // The next chunk; nothing at the end of the data and on a failure
    // (lastError tells them apart) and once closed. Transient answers are
    // asked again, for at most the handlers' stall limit.
    std::optional<QByteArray> read();
    void close();
    bool closed() const;
    plat::Error lastError() const;
    void setLastError(const plat::Error& error);

private:
    mutable plat::Mutex m_mutex;
    std::shared_ptr<IMivStreamHandlerDelegate> m_delegate MIV_GUARDED_BY(m_mutex);
    qint64 m_bufferSize MIV_GUARDED_BY(m_mutex) = 0;
    // Read into directly and handed out without a copy; used again for the
    // next chunk once the caller has let go of the last one.
    QByteArray m_chunk MIV_GUARDED_BY(m_mutex);
    plat::Error m_lastError MIV_GUARDED_BY(m_mutex);
};
