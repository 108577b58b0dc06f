#pragma once

#include "FileData/NetFileData/MivSshLoader.h"

#include <QByteArray>

#include <vector>

// Writes one server file for the copy engine.
//
// The bytes go to a hidden temporary name in the target's folder. Only when
// the pump reports that the whole source passed does the temporary take the
// target's name (ReplaceByRename: OpenSSH never renames over a file); a
// failed, cut or cancelled upload removes the temporary and leaves an
// existing target as it was. A replaced file's permissions carry over.
//
// libssh2 keeps in flight what one write call hands it and no more, so the
// copier's chunks gather in a window of kWriteWindow bytes that goes to the
// server whole: every call sends what is new and returns once the server
// acknowledged some, and what it acknowledged leaves the window. The rest
// goes out at the pump's successful finish, before the file is closed. A
// window near the server's channel window (2 MiB with OpenSSH) waits for
// room in it instead of for acknowledgements and is slower.
class MivSshUploader : public MivSshLoader
{
public:
    static constexpr qint64 kWriteWindow = 1024 * 1024;

    static std::shared_ptr<MivSshUploader> create(const std::shared_ptr<MivSshFileData>& item);

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    // Writes the bytes from offset up to length: the count the server took,
    // or a negative error.
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    // Without a successful finish the temporary is removed.
    void close() override;

    // The temporary's path on the server (null before open).
    QByteArray temporaryPath() const;

private:
    explicit MivSshUploader(const std::shared_ptr<MivSshFileData>& item);

    bool commit(plat::Error* error);
    void discard();
    // One write call with the window: what it sent is acknowledged in part;
    // a negative error with it kept.
    int sendWindow();
    // Sends until the window holds less than limit bytes.
    int drainTo(qint64 limit);

    // Bytes taken from the copier and not acknowledged yet: [m_begin, m_end)
    // of a buffer of twice the window, moved to its start only when full.
    std::vector<char> m_window;
    qint64 m_begin = 0;
    qint64 m_end = 0;

    const QByteArray m_targetPath;
    const QByteArray m_folderPath;
    const QByteArray m_temporaryName;
    bool m_opened = false;
    bool m_settled = false;
};
