#pragma once

// A local file as the far end of a request's transfer, for drivers that run
// an upload or download request without the copier (the test tool, the
// benchmarks). Header only: the test tool links no test support.

#include "FileData/Transfer/IMivDownloaderProtocol.h"
#include "FileData/Transfer/IMivUploaderProtocol.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <mutex>

namespace mivtest {

// Hands a local file to an upload in the pieces its stream asks for, at
// most 1 MiB at a time.
class FileUploadSource : public IMivUploaderProtocol
{
public:
    explicit FileUploadSource(QIODevice* file)
        : m_file(file)
    {
    }
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override { return nullptr; }
    std::optional<QByteArray> handleDataChunk(const std::shared_ptr<plat::Stream>&, quint64 maxLength) override
    {
        std::lock_guard lock(m_mutex);
        const QByteArray piece = m_file->read(qint64(std::min<quint64>(maxLength, 1024 * 1024)));
        if (piece.isEmpty())
            return std::nullopt;
        return piece;
    }

private:
    std::mutex m_mutex;
    QIODevice* m_file;
};

// Writes what a download receives into a local file as it comes.
class FileDownloadSink : public IMivDownloaderProtocol
{
public:
    explicit FileDownloadSink(QIODevice* file)
        : m_file(file)
    {
    }
    std::shared_ptr<MivEventLoopOperation> createEventLoopOperation() override { return nullptr; }
    void handleDataChunk(const QByteArray& data) override
    {
        std::lock_guard lock(m_mutex);
        if (m_file->write(data) != data.size())
            m_failed = true;
    }
    // A write fell short (a full disk): the file is not the download.
    bool failed()
    {
        std::lock_guard lock(m_mutex);
        return m_failed;
    }

private:
    std::mutex m_mutex;
    QIODevice* m_file;
    bool m_failed = false;
};

} // namespace mivtest
