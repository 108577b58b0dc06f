#pragma once

#include "FileData/NetFileData/MivSshLoader.h"

// Reads one server file for the copy engine, up to 64 KiB a call.
class MivSshDownloader : public MivSshLoader
{
public:
    static std::shared_ptr<MivSshDownloader> create(const std::shared_ptr<MivSshFileData>& item);

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    // The bytes land at the start of the buffer; 0 at the end of the file.
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;

private:
    explicit MivSshDownloader(const std::shared_ptr<MivSshFileData>& item);
};
