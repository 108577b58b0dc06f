#pragma once

#include "platform/Error.h"

#include <QString>

#include <memory>

class IDecompressHandler;

// Unpacks a whole archive into a local folder, entry by entry as the
// archive streams. Whatever the names, links, hard links and modes say,
// nothing is written outside the folder: each entry is listed and filed
// into an entry tree as a listing of the archive does, and judged by it
// before it is written (names that climb out or hold CR, LF or NUL, names
// below a link of the archive, names an earlier folder holds and hard
// links to what is not written are left out; devices, FIFOs and sockets
// are not made; links that leave the folder are dropped), so it writes and
// tells what a copy of the listed entries would. Links are kept back and
// made last, so no file is written through one, and the disk writer's own
// checks for ".." and links stand behind that. No
// owners, setuid, setgid or sticky bits are applied. A failure removes the
// entry it was writing and ends the unpacking with the error.
class MivLibArchiveExtractor
{
public:
    // True when every entry was handled; false with the error on failure
    // or cancellation (then error is the user's cancel).
    static bool extract(const QString& archivePath, const QString& folder,
                        const std::shared_ptr<IDecompressHandler>& handler, plat::Error* error);
};
