/*
 * Rebuilds a split file from its numbered parts. run() works out the base name and first number
 * from the chosen path, reads the check file if there is one, then streams the parts in order
 * through one digest and one MivItemWriter. The commit comes only after the last part was read,
 * and size and digest are compared after that. Errors and cancels are kept in Result, which is
 * tested before the work goes on to the commit.
 */
#include "app/filetools/MivFileCombiner.h"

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

#include <optional>

namespace {

// The SHA-512 of no bytes: the check file of an empty source.
const QString& emptyDigest()
{
    // Worked out once, on the first call; C++ guards the setup of a local static against
    // concurrent callers.
    static const QString digest = [] {
        DigestState state(DigestState::SHA512);
        return state.text();
    }();
    return digest;
}

plat::Error readError(const MivFileSyncDataReader& reader, const MivFileDataPtr& item)
{
    // A closed reader may hold no error of its own, so a general message stands in and the caller
    // has something to report.
    if (plat::Error error = reader.lastError())
        return error;
    return MivErrorPresenter::makeFileOperationErrorWithCode(
        -1, QCoreApplication::translate("MivFileCombiner", "\"%1\" cannot be read.").arg(item->pathKey()));
}

} // namespace

MivFileCombiner::MivFileCombiner(MivFileDataPtr chosen, MivFileDataPtr folder)
    : m_chosen(std::move(chosen))
    , m_folder(std::move(folder))
{
}

MivFileCombiner::Result MivFileCombiner::run()
{
    Result result;
    if (!m_chosen || !m_folder)
        return result;
    const QString key = m_chosen->pathKey();
    const QString extension = plat::PathString::pathExtension(key);
    bool numeric = false;
    const qint64 number = extension.toLongLong(&numeric);
    // NAME.003 gives 3, while NAME.001, NAME.000 and NAME.crc give 1.
    const qint64 start = numeric && number >= 2 ? number : 1;
    QString name = plat::PathString::lastPathComponent(key);
    if (!extension.isEmpty())
        name.remove(QLatin1Char('.') + extension);

    // The check file: outside data, read up to its limit only.
    MivSplitCheckFile check;
    check.fileName = name;
    const MivCopyContextPtr checkContext = MivCopyContext::create();
    MivFileDataPtr lastPart;
    // Holds lastPart by reference, so on return it closes checkContext through the last part the
    // loop reached.
    const auto closeCheckContext = qScopeGuard([&lastPart, &checkContext] {
        if (auto* copyFile = dynamic_cast<IMivCopyFile*>(lastPart.get()))
            copyFile->closeContext(checkContext);
    });
    bool haveCheck = false;
    if (const MivFileDataPtr checkItem = m_folder->createChild(MivSplitCheckFile::checkFileName(name), false)) {
        checkItem->refresh();
        auto* copyFile = dynamic_cast<IMivCopyFile*>(checkItem.get());
        // An item that offers IMivCopyFile must also confirm the file within checkContext; others
        // are judged by exists() alone.
        if (checkItem->exists() && (!copyFile || copyFile->checkExistWithContext(checkContext))) {
            MivFileSyncDataReader reader(checkItem, kChunkSize, checkContext);
            if (reader.closed()) {
                result.error = readError(reader, checkItem);
                return result;
            }
            QByteArray bytes;
            // The limit is tested before each chunk, so an oversized check file is not read to its
            // end.
            while (bytes.size() < MivSplitCheckFile::kReadLimit) {
                const std::optional<QByteArray> chunk = reader.read();
                if (!chunk)
                    break;
                bytes.append(*chunk);
            }
            if (plat::Error error = reader.lastError()) {
                result.error = error;
                return result;
            }
            check = MivSplitCheckFile::parse(bytes, name);
            haveCheck = true;
        }
    }
    result.resultName = check.fileName;

    const MivFileDataPtr target = m_folder->createChild(check.fileName, false);
    // Blocked from here on; the guard below lifts it on each later return.
    m_folder->setBlocked(true);
    const auto unblock = qScopeGuard([this] { m_folder->setBlocked(false); });
    MivItemWriter writer;
    writer.setCancelled(m_cancelled);
    const MivCopyContextPtr writeContext = MivCopyContext::create();
    if (!target || !writer.open(target, nullptr, quint64(kChunkSize), writeContext, &result.error)) {
        // A null target never reaches open() and so leaves no error; one is made here.
        if (!result.error)
            result.error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivFileCombiner", "\"%1\" cannot be made.").arg(check.fileName));
        return result;
    }
    const auto closeWriteContext = qScopeGuard([&target, &writeContext] {
        if (auto* copyFile = dynamic_cast<IMivCopyFile*>(target.get()))
            copyFile->closeContext(writeContext);
    });

    DigestState digest(DigestState::SHA512);
    // The number of parts is not known ahead: the first absent one ends the loop without an error,
    // so with 001, 002 and 004 present just two parts are joined.
    for (qint64 k = start; !result.error && !result.cancelled; ++k) {
        if (cancelled()) {
            result.cancelled = true;
            break;
        }
        const MivFileDataPtr part = m_folder->createChild(MivSplitCheckFile::partFileName(name, k), false);
        if (!part)
            break;
        part->refresh();
        auto* copyFile = dynamic_cast<IMivCopyFile*>(part.get());
        if (!part->exists() || (copyFile && !copyFile->checkExistWithContext(checkContext)))
            break;
        lastPart = part;
        if (m_partStarted)
            m_partStarted(part);
        MivFileSyncDataReader reader(part, kChunkSize, checkContext);
        if (reader.closed()) {
            result.error = readError(reader, part);
            break;
        }
        for (;;) {
            const std::optional<QByteArray> chunk = reader.read();
            if (!chunk) {
                if (reader.lastError())
                    result.error = reader.lastError();
                break;
            }
            // Hashed as it passes, so the result need not be read again for the check.
            digest.update(*chunk);
            if (!writer.write(chunk->constData(), chunk->size(), &result.error))
                break;
            if (cancelled()) {
                result.cancelled = true;
                break;
            }
        }
        // A part cut short by a read or write error or a cancel is listed too; error and cancelled
        // tell the difference.
        result.parts.append(part->name());
    }
    result.written = writer.written();
    if (result.error || result.cancelled) {
        writer.discard();
        if (result.error)
            MIV_LOG_ERROR(QStringLiteral("Combine into %1 failed: %2").arg(check.fileName, result.error.description()));
        return result;
    }
    const QString crc = digest.text();
    // An empty source splits into a check file alone, holding the digest of no bytes. That case
    // goes on and commits an empty file.
    if (result.parts.isEmpty() && !(haveCheck && check.crcSHA512.compare(emptyDigest(), Qt::CaseInsensitive) == 0)) {
        // Nothing to join: an existing file of the result's name stays.
        writer.discard();
        result.errorMessage = QCoreApplication::translate("MivFileCombiner", "No part of \"%1\" was found.").arg(name);
        return result;
    }
    if (!writer.commit(&result.error))
        return result;
    // The file has its name from here on: a failed check below only fills errorMessage, and
    // committed stays true.
    result.committed = true;
    target->refresh();

    QStringList failed;
    if (!check.crcSHA512.isEmpty() && crc.compare(check.crcSHA512, Qt::CaseInsensitive) != 0)
        failed << QCoreApplication::translate("MivCombiningWindowController", "Created file has wrong CRC !");
    // Sizes are compared only when both are above 0; an empty result is left to the digest.
    if (check.size > 0 && result.written > 0 && result.written != check.size)
        failed << QCoreApplication::translate("MivCombiningWindowController", "Created file has different size !");
    result.errorMessage = failed.join(QLatin1Char('\n'));
    return result;
}
