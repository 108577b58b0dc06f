#pragma once

#include <QtGlobal>

#include <functional>

// Optional part of a transfer delegate whose bytes are those of a local
// file. Between a source side that reads an open file and a target side
// that takes bytes from one, the copy is left to the kernel: the source's
// descriptor is handed to the target side, and no byte passes through the
// stream pair or a buffer of ours.
class IMivStreamHandlerDelegateDescriptor
{
public:
    // Told the bytes copied so far (holes of a sparse file included); false
    // stops the copy, which then fails without an error of its own.
    using Progress = std::function<bool(qint64 copied)>;

    virtual ~IMivStreamHandlerDelegateDescriptor() = default;

    // Source side: the open file the bytes are read from, at its start; -1
    // when there is none. It stays open until the delegate is closed.
    virtual int sourceDescriptor() const { return -1; }

    // Target side: whether copyFromDescriptor may be used now.
    virtual bool takesDescriptor() const { return false; }
    // Target side: copies the rest of fd, from its offset to its end, as
    // handing the bytes over would have written them. False on failure,
    // with the reason kept as the delegate's last error (none when progress
    // stopped it).
    virtual bool copyFromDescriptor(int fd, const Progress& progress) { return false; }
};
