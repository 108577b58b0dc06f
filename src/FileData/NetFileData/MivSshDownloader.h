#pragma once

#include "FileData/NetFileData/MivSshLoader.h"

#include <vector>

// Reads one server file for the copy engine, up to 64 KiB a call.
//
// libssh2 asks the server for up to four times the buffer it reads into
// ahead of what was read, so the server is read in pieces of kReadAhead and
// the chunks are handed on from there: with 64 KiB reads the pipe stands
// still for most of every round trip.
class MivSshDownloader : public MivSshLoader
{
public:
    static constexpr qint64 kReadAhead = 2 * 1024 * 1024;

    static std::shared_ptr<MivSshDownloader> create(const std::shared_ptr<MivSshFileData>& item);

    bool open(quint64 bufferSize, const MivCopyContextPtr& context) override;
    // The bytes land at the start of the buffer; 0 at the end of the file.
    qint64 handleDataBuffer(char* buffer, qint64 offset, qint64 length) override;

private:
    explicit MivSshDownloader(const std::shared_ptr<MivSshFileData>& item);

    // Bytes read from the server and not handed on yet: [m_begin, m_end).
    std::vector<char> m_ahead;
    qint64 m_begin = 0;
    qint64 m_end = 0;
};
