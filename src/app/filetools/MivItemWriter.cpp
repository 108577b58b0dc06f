/*
 * Pushes one item's bytes through the upload delegate that the item creates, with open(), any
 * number of write() calls and then commit() as the expected order. The shared delegate pointer is
 * the whole state: set means open, and commit() and discard() both clear it, so each delegate is
 * finished once, as kept or as dropped. A failed write() leaves it set, and the bytes go when
 * discard(), the next open() or the destructor runs.
 */
#include "app/filetools/MivItemWriter.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/Transfer/IMivStreamHandlerDelegate.h"
#include "FileData/Transfer/MivFileStreamHandler.h"
#include "FileData/Transfer/MivTransferClock.h"
#include "platform/PosixError.h"

#include <QCoreApplication>

#include <cerrno>

MivItemWriter::~MivItemWriter() { discard(); }

plat::Error MivItemWriter::delegateError(const QString& fallback) const
{
    plat::Error error;
    // A false return together with a filled error counts as the delegate's own reason; otherwise
    // the fallback text is used with code -1.
    if (m_delegate && !m_delegate->fillLastError(&error) && error)
        return error;
    return MivErrorPresenter::makeFileOperationErrorWithCode(-1, fallback);
}

bool MivItemWriter::open(const MivFileDataPtr& item, const MivFileDataPtr& source, quint64 bufferSize,
                         const MivCopyContextPtr& context, plat::Error* error)
{
    discard();
    const QString name = item ? item->pathKey() : QString();
    auto* copyFile = dynamic_cast<IMivCopyFile*>(item.get());
    std::shared_ptr<IMivStreamHandlerDelegate> delegate = copyFile ? copyFile->createUploadDelegate() : nullptr;
    if (!delegate) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivItemWriter", "\"%1\" cannot be written.").arg(name));
        return false;
    }
    delegate->setTarget(source);
    if (!delegate->open(bufferSize, context)) {
        // Held in the member only so that delegateError() can ask it for the reason; it is cleared
        // before the close, so isOpen() is false after a failed open.
        m_delegate = delegate;
        if (error)
            *error = delegateError(
                QCoreApplication::translate("MivItemWriter", "\"%1\" could not be opened for writing.").arg(name));
        m_delegate.reset();
        delegate->close();
        return false;
    }
    m_delegate = std::move(delegate);
    m_item = item;
    m_source = source;
    m_written = 0;
    return true;
}

bool MivItemWriter::write(const char* bytes, qint64 length, plat::Error* error)
{
    if (!m_delegate) {
        if (error)
            *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                -1, QCoreApplication::translate("MivItemWriter", "The file is not open for writing."));
        return false;
    }
    // The delegate takes a char*; it only reads from it.
    char* buffer = const_cast<char*>(bytes);
    const auto clock = MivTransferClock::shared();
    qint64 done = 0;
    double stalledSince = -1;
    while (done < length) {
        // The third argument is the end of the buffer, not the bytes left: if 16384 of 65536 are
        // taken, the next call passes 16384 and 65536.
        const qint64 taken = m_delegate->handleDataBuffer(buffer, done, length);
        if (taken > 0 && !m_delegate->checkResult(taken)) {
            done += taken;
            stalledSince = -1;
            continue;
        }
        // True here means "try again": done stays put and the same range is offered once more,
        // even when taken is positive.
        const bool transient = m_delegate->checkResult(taken);
        if (taken < 0 && !transient) {
            if (error)
                *error = delegateError(
                    QCoreApplication::translate("MivItemWriter", "Writing \"%1\" failed.").arg(m_item->pathKey()));
            return false;
        }
        if (!transient) {
            // A delegate that takes nothing and has no reason would be asked
            // for ever.
            if (error)
                *error = delegateError(QCoreApplication::translate("MivItemWriter", "Writing \"%1\" makes no progress.")
                                           .arg(m_item->pathKey()));
            return false;
        }
        if (m_cancelled && m_cancelled()) {
            if (error)
                *error = plat::posixError(ECANCELED, m_item->pathKey());
            return false;
        }
        const double now = clock->now();
        // The stall is timed from the first transient answer since the last progress, so a slow
        // but moving transfer never times out.
        if (stalledSince < 0)
            stalledSince = now;
        else if (now - stalledSince >= MivFileStreamHandler::kDefaultTimeout) {
            if (error)
                *error = MivErrorPresenter::makeFileOperationErrorWithCode(
                    -1, QCoreApplication::translate("MivFileStreamHandler", "The transfer stopped responding."));
            return false;
        }
        clock->sleepFor(0.001);
    }
    // Reached only when the whole buffer was taken; a write that fails halfway adds nothing to the
    // count.
    m_written += length;
    return true;
}

bool MivItemWriter::commit(plat::Error* error)
{
    // Without an open delegate *error is left untouched.
    if (!m_delegate)
        return false;
    std::shared_ptr<IMivStreamHandlerDelegate> delegate = m_delegate;
    delegate->processFinishWithSource(m_source, true);
    plat::Error failure;
    // Read before close(), while the delegate still holds the outcome of finishing.
    const bool failed = !delegate->fillLastError(&failure) && failure;
    delegate->close();
    m_delegate.reset();
    if (failed) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

void MivItemWriter::discard()
{
    std::shared_ptr<IMivStreamHandlerDelegate> delegate = std::exchange(m_delegate, nullptr);
    if (!delegate)
        return;
    delegate->processFinishWithSource(m_source, false);
    delegate->close();
}
