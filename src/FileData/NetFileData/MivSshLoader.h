#pragma once

#include "FileData/NetFileData/MivSshConnection.h"
#include "FileData/Transfer/MivFileLoader.h"
#include "platform/Mutex.h"

#include <memory>

class MivSshFileData;

// What the SFTP downloader and uploader share: the connection of the copy
// operation's side and the open server file.
//
// The connection is the context's "connection": the first loader of a
// context sets it there, a new connection of its own or, for a "local"
// context (an operation within one server), the browsing connection of the
// item. Later loaders of the same context use it without a new log-in; the
// item's closeContext ends it with the operation (never the browsing one).
// Without a context the loader has a connection of its own for one file.
//
// Threads: every call comes from the copy worker. Each read and write takes
// the connection's lock, so on a browsing connection a panel's listing
// never runs in the middle of one.
class MivSshLoader : public MivFileLoader
{
public:
    static constexpr qint64 kBufferSize = 65536;

    ~MivSshLoader() override;

    qint64 bufferSize() override { return kBufferSize; }
    // Every call answers what it moved or a negative error; none waits for
    // the handler to ask again.
    bool checkResult(qint64) override { return false; }
    // The error kept at the step that failed, never the session's last
    // error, which outlives the request it came from; true when no step
    // failed.
    bool fillLastError(plat::Error* error) override;
    void close() override;

    MivSshConnectionPtr connection() const;

protected:
    MivSshLoader(const std::shared_ptr<MivSshFileData>& item, bool out);

    // The context's connection (chosen as above), set up for the item;
    // false with the error kept when it cannot be.
    bool openConnection(const MivCopyContextPtr& context);
    // Opens the path on the connection; false with the server's error kept.
    bool openHandle(const QByteArray& path, unsigned long flags, long mode, const char* logText);
    // The server's answer to closing the file (0 when none was open).
    int closeHandle();
    // Keeps the error of a failed step (a negative libssh2 code).
    void keepError(int code, const char* function);
    MivSshConnection::Handle handle() const;

    const std::shared_ptr<MivSshFileData> m_item;

private:
    mutable plat::Mutex m_mutex;
    MivSshConnectionPtr m_connection MIV_GUARDED_BY(m_mutex);
    MivSshConnection::Handle m_handle MIV_GUARDED_BY(m_mutex);
    // A connection of the loader's own (no context): ended by close.
    bool m_ownsConnection MIV_GUARDED_BY(m_mutex) = false;
};
