/*
 * Cuts a source into numbered parts of m_partSize bytes and writes a check file beside them. run()
 * feeds each chunk to the digest and then spreads it over parts, opening a part only when there is
 * a byte for it and committing it when full. A normal end commits the short last part, a cancel
 * drops it, and both go on to writeCheckFile(); an error returns before that. Parts already
 * committed stay in the folder.
 */
#include "app/filetools/MivFileSplitter.h"

#include "FileData/Extensions/DigestState.h"
#include "FileData/IMivCopyFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/MivCopyContext.h"
#include "FileData/Transfer/MivFileSyncDataReader.h"
#include "app/filetools/MivItemWriter.h"
#include "app/filetools/MivSplitCheckFile.h"
#include "platform/Log.h"
#include "platform/PathString.h"

#include <QCoreApplication>
#include <QScopeGuard>

MivFileSplitter::MivFileSplitter(MivFileDataPtr source, MivFileDataPtr folder, qint64 partSize)
    : m_source(std::move(source))
    , m_folder(std::move(folder))
    , m_partSize(partSize)
{
}

MivFileSplitter::Result MivFileSplitter::run()
{
    Result result;
    // With a part size of 0, n in the copy loop would be 0 and at would never advance.
    if (!m_source || !m_folder || m_partSize <= 0) {
        result.error = MivErrorPresenter::makeFileOperationErrorWithCode(
            -1, QCoreApplication::translate("MivFileSplitter", "Nothing to split."));
        return result;
    }
    const QString name = plat::PathString::lastPathComponent(m_source->pathKey());
    m_folder->setBlocked(true);
    const auto unblock = qScopeGuard([this] { m_folder->setBlocked(false); });

    const MivCopyContextPtr partsContext = MivCopyContext::create();
    MivFileDataPtr lastPart;
    // Closes the context through the last part opened. With none opened, the cast of a null
    // pointer gives null and nothing is done.
    const auto closeContext = qScopeGuard([&lastPart, &partsContext] {
        if (auto* copyFile = dynamic_cast<IMivCopyFile*>(lastPart.get()))
            copyFile->closeContext(partsContext);
    });

    DigestState digest(DigestState::SHA512);
    MivFileSyncDataReader reader(m_source, kChunkSize, nullptr);
    if (reader.closed()) {
        result.error = reader.lastError();
        if (!result.error)
            result.error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivFileSplitter", "\"%1\" cannot be read.").arg(m_source->pathKey()));
        return result;
    }

    MivItemWriter writer;
    writer.setCancelled(m_cancelled);
    qint64 partNumber = 1;
    qint64 inPart = 0;
    bool ended = false;
    while (!ended) {
        if (cancelled()) {
            result.cancelled = true;
            break;
        }
        const std::optional<QByteArray> chunk = reader.read();
        if (!chunk) {
            if (plat::Error error = reader.lastError()) {
                result.error = error;
                break;
            }
            ended = true;
            break;
        }
        if (chunk->isEmpty())
            continue;
        digest.update(*chunk);
        result.bytesRead += chunk->size();
        qint64 at = 0;
        while (at < chunk->size()) {
            // Opened on demand: 8 bytes in parts of 4 give two parts and no empty third, and an
            // empty source gives none.
            if (!writer.isOpen()) {
                const MivFileDataPtr part =
                    m_folder->createChild(MivSplitCheckFile::partFileName(name, partNumber), false);
                if (m_partStarted && part)
                    m_partStarted(part);
                if (!part || !writer.open(part, m_source, quint64(m_partSize) + 1, partsContext, &result.error)) {
                    if (!result.error)
                        result.error = MivErrorPresenter::makeFileOperationErrorWithCode(
                            -1, QCoreApplication::translate("MivFileSplitter", "The part \"%1\" cannot be made.")
                                    .arg(MivSplitCheckFile::partFileName(name, partNumber)));
                    break;
                }
                lastPart = part;
                ++partNumber;
            }
            // Takes what the chunk still has or what the part still needs, whichever is less. A
            // chunk of 10 with parts of 4 is written as 4, 4 and 2; the next chunk starts by
            // adding 2 to the open third part.
            const qint64 n = std::min(chunk->size() - at, m_partSize - inPart);
            if (!writer.write(chunk->constData() + at, n, &result.error))
                break;
            inPart += n;
            at += n;
            if (inPart == m_partSize) {
                // The name is taken while the part is still open in the writer.
                const QString partName = writer.item()->name();
                if (!writer.commit(&result.error))
                    break;
                result.parts.append({partName, inPart});
                inPart = 0;
            }
            if (cancelled()) {
                result.cancelled = true;
                break;
            }
        }
        if (result.error || result.cancelled)
            break;
    }
    // Full parts were committed in the loop, so a writer still open here holds a last part shorter
    // than m_partSize.
    if (ended && writer.isOpen()) {
        const QString partName = writer.item()->name();
        if (writer.commit(&result.error))
            result.parts.append({partName, inPart});
    }
    // A part cut short stays unnamed.
    writer.discard();
    reader.close();
    if (result.error) {
        MIV_LOG_ERROR(QStringLiteral("Split of %1 failed: %2").arg(m_source->pathKey(), result.error.description()));
        return result;
    }
    // A finished split records what the parts hold; a cancelled one the
    // source's size, which its parts fall short of.
    const qint64 sourceSize = m_source->size();
    // Cancelled after 6 of 10 bytes, this records 10, so a later combine finds the size different.
    // bytesRead stands in when the source gives no size above 0.
    const qint64 size = ended ? result.bytesRead : (sourceSize > 0 ? sourceSize : result.bytesRead);
    const QString crc = digest.text();
    // The digest and size go into the result only once the check file is committed.
    if (writeCheckFile(name, size, crc, &result.error)) {
        result.crcSHA512 = crc;
        result.checkSize = size;
    }
    return result;
}

bool MivFileSplitter::writeCheckFile(const QString& name, qint64 size, const QString& digest, plat::Error* error)
{
    const MivFileDataPtr item = m_folder->createChild(MivSplitCheckFile::checkFileName(name), false);
    const QByteArray text = MivSplitCheckFile::text(name, size, digest);
    // This writer gets no cancel test, which lets a cancelled run still write its check file.
    MivItemWriter writer;
    if (!item || !writer.open(item, nullptr, quint64(text.size()) + 1, nullptr, error))
        return false;
    // A failed write skips the commit, so false means the check file was not completed.
    return writer.write(text.constData(), text.size(), error) && writer.commit(error);
}
