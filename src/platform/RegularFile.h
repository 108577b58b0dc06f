#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/types.h>

namespace plat {

// What opening a file for its contents came to.
struct RegularFileOpen
{
    // The descriptor, in blocking mode; -1 when the open failed or was refused.
    int fd = -1;
    // The errno of a failed look or open; 0 otherwise.
    int error = 0;
    // The type bits (S_IFMT) of an entry refused for being no regular file;
    // 0 otherwise.
    mode_t refusedType = 0;

    explicit operator bool() const { return fd >= 0; }
};

// Opens the file at the path read-only for its contents, links followed,
// without ever waiting in the open: a FIFO waits there until someone writes
// into it, and a device may act on being opened or give bytes without end.
// Such an entry is refused before it is opened; one swapped in after that
// look cannot make the open wait (O_NONBLOCK) and is judged by the
// descriptor itself. `flags` are added to O_RDONLY | O_CLOEXEC | O_NOCTTY.
// The caller closes the descriptor.
RegularFileOpen openRegularFile(const QString& path, int flags = 0);

// Writes all of the bytes to the descriptor, again after an interruption
// or a short write. 0, or the errno of the write that failed (EIO when one
// wrote nothing).
int writeAll(int fd, const char* data, qint64 length);

// The kind of entry for type bits, as a sentence names it: "a named pipe",
// "a character device", "a folder", …
QString fileTypeDescription(mode_t type);

} // namespace plat
