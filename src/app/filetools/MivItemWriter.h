#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QString>

#include <functional>
#include <memory>

class IMivStreamHandlerDelegate;

// Writes one item's bytes through its upload delegate, as the copy engine
// does: what is written stays the delegate's until commit(), so a writer
// dropped, discarded or failed leaves the item as it was (a local file goes
// to a temporary file that takes its name only at the commit). A write
// takes every byte or fails: a delegate that refuses, fails or makes no
// progress for the transfer timeout ends it with an error, never a loop.
class MivItemWriter
{
public:
    MivItemWriter() = default;
    ~MivItemWriter();
    MivItemWriter(const MivItemWriter&) = delete;
    MivItemWriter& operator=(const MivItemWriter&) = delete;

    // source: the item the bytes come from, told to the delegate (none for
    // bytes made here). False with the reason in *error.
    bool open(const MivFileDataPtr& item, const MivFileDataPtr& source, quint64 bufferSize,
              const MivCopyContextPtr& context, plat::Error* error);
    bool isOpen() const { return m_delegate != nullptr; }
    bool write(const char* bytes, qint64 length, plat::Error* error);
    // Puts what was written in place; false with the delegate's error.
    bool commit(plat::Error* error);
    // Drops what was written.
    void discard();

    qint64 written() const { return m_written; }
    const MivFileDataPtr& item() const { return m_item; }

    // Asked between transient answers; true stops the write (ECANCELED).
    void setCancelled(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

private:
    plat::Error delegateError(const QString& fallback) const;

    std::shared_ptr<IMivStreamHandlerDelegate> m_delegate;
    MivFileDataPtr m_item;
    MivFileDataPtr m_source;
    qint64 m_written = 0;
    std::function<bool()> m_cancelled;
};
