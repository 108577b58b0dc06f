#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QList>
#include <QString>

#include <functional>

// Cuts one item's bytes into parts NAME.001, NAME.002, ... of partSize
// bytes (the last holds the rest) in a folder, and writes the check file
// NAME.crc beside them, through the items' readers and upload delegates, so
// source and folder may be of any kind. The SHA-512 is taken as the bytes
// pass: memory holds one chunk, whatever the source's size.
//
// A part takes its name only once it is whole; a part cut short by a
// cancel or a failure is dropped, and the parts before it stay. A cancel
// still writes the check file (the source's size and the digest of what
// was read), so a later combine of those parts reports the difference. A
// failure (the source refused or unreadable, a part that cannot be
// written, a full disk) ends the work with that error. Runs on a worker.
class MivFileSplitter
{
public:
    static constexpr qint64 kChunkSize = 65536;

    struct Part
    {
        QString name;
        qint64 size = 0;
    };
    struct Result
    {
        QList<Part> parts;
        bool cancelled = false;
        // Null when the work ended well or was cancelled.
        plat::Error error;
        qint64 bytesRead = 0;
        // The digest written to the check file; empty when none was written.
        QString crcSHA512;
        qint64 checkSize = 0;
    };

    MivFileSplitter(MivFileDataPtr source, MivFileDataPtr folder, qint64 partSize);

    // Asked between chunks; true stops the work as a cancel.
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }
    // Told each part item before its first byte (the window shows its path).
    void setPartStarted(std::function<void(const MivFileDataPtr&)> started) { m_partStarted = std::move(started); }

    Result run();

private:
    bool cancelled() const { return m_cancelled && m_cancelled(); }
    bool writeCheckFile(const QString& name, qint64 size, const QString& digest, plat::Error* error);

    const MivFileDataPtr m_source;
    const MivFileDataPtr m_folder;
    const qint64 m_partSize;
    std::function<bool()> m_cancelled;
    std::function<void(const MivFileDataPtr&)> m_partStarted;
};
