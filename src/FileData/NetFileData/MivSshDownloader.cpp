#include "FileData/NetFileData/MivSshDownloader.h"

#include "FileData/NetFileData/MivSshFileData.h"

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <algorithm>

std::shared_ptr<MivSshDownloader> MivSshDownloader::create(const std::shared_ptr<MivSshFileData>& item)
{
    return std::shared_ptr<MivSshDownloader>(new MivSshDownloader(item));
}

MivSshDownloader::MivSshDownloader(const std::shared_ptr<MivSshFileData>& item)
    : MivSshLoader(item, false)
{
}

bool MivSshDownloader::open(quint64, const MivCopyContextPtr& context)
{
    return openConnection(context)
           && openHandle(m_item->serverPath(), LIBSSH2_FXF_READ, 0, "SSH Downloader - Open file error");
}

qint64 MivSshDownloader::handleDataBuffer(char* buffer, qint64, qint64 length)
{
    const MivSshConnection::Handle open = handle();
    const MivSshConnectionPtr connection = this->connection();
    if (!open || !connection || !buffer || length <= 0)
        return 0;
    const int read = connection->read(open, buffer, size_t(std::min(length, kBufferSize)));
    if (read < 0)
        keepError(read, "libssh2_sftp_read");
    return read;
}
