#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace plat {

class Error;

// Errors of ShareMounter; the description carries GIO's reason.
inline constexpr const char* kShareMountErrorDomain = "mivo.share-mount.error.domain";

// Mounts network shares (SMB, AFP) through GVfs and answers the local folder
// its FUSE mount gives each, below $XDG_RUNTIME_DIR/gvfs. Shares are never
// unmounted here.
//
// Threads: every GLib call runs on the calling thread, in a main context of
// its own pushed as that thread's default for the call, so nothing depends on
// (or turns) another thread's GLib loop. The call blocks until GVfs answers
// or the time limit passes; never call it on the GUI thread (it refuses).
class ShareMounter
{
public:
    enum Code {
        NotSupported = 1,  // no GVfs for the scheme: no session bus, or GVfs missing
        Failed = 2,        // GVfs refused: unreachable server, no such share, …
        Refused = 3,       // the credentials were refused (or none were given)
        TimedOut = 4,      // no answer within the limit
        NoLocalFolder = 5, // mounted, but GVfs's FUSE folder is not there
        MainThread = 6,    // called on the GUI thread
    };

    // What answers GVfs's password request. The user may carry a domain as
    // "DOMAIN;user". Without a password the share is tried anonymously.
    struct Credentials
    {
        QString user;
        std::optional<QString> password;
    };

    static constexpr std::chrono::milliseconds kDefaultTimeout{30000};

    // Mounts the share the URL names (a password in the URL is ignored: it
    // comes from the credentials only) unless it is mounted already, and
    // answers the local folder of the URL's location; null with the reason
    // in *error.
    static QString mount(const QUrl& url, const Credentials& credentials, Error* error,
                         std::chrono::milliseconds timeout = kDefaultTimeout);

    // The local folder of a location on a share that GVfs has mounted; null
    // when there is none. Blocks at most as long as a mount.
    static QString mountedFolder(const QUrl& url, Error* error = nullptr);
};

} // namespace plat
