#pragma once

#include "FileData/NetFileData/MivSshLoader.h"

#include <QByteArray>

// Writes one server file for the copy engine.
//
// The bytes go to a hidden temporary name in the target's folder. Only when
// the pump reports that the whole source passed does the temporary take the
// target's name (ReplaceByRename: OpenSSH never renames over a file); a
// failed, cut or cancelled upload removes the temporary and leaves an
// existing target as it was. A replaced file's permissions carry over.
class MivSshUploader : public MivSshLoader
{
public:
    static std::shared_ptr<MivSshUploader> create(const std::shared_ptr<MivSshFileData>& item);

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    // Writes the bytes from offset up to length: the count the server took,
    // or a negative error.
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;
    void processFinishWithSource(const MivFileDataPtr& source, bool result) override;
    // Without a successful finish the temporary is removed.
    void close() override;
    // Once the file is in place only an error of this upload counts: the
    // session's last error is then left over from a step that was allowed
    // to fail (the look for an old target).
    bool fillLastError(plat::Error* error) override;

    // The temporary's path on the server (null before open).
    QByteArray temporaryPath() const;

private:
    explicit MivSshUploader(const std::shared_ptr<MivSshFileData>& item);

    bool commit(plat::Error* error);
    void discard();

    const QByteArray m_targetPath;
    const QByteArray m_folderPath;
    const QByteArray m_temporaryName;
    bool m_opened = false;
    bool m_settled = false;
    bool m_inPlace = false;
};
