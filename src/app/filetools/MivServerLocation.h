#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class MivNetworkFileData;

// The item a server's address names, reached as the Connect dialog reaches
// a server: through a network place, connected with the password asked for
// when none is kept. Go to Folder and the command line open addresses
// through it. A folder's address gives the connected place of that folder.
// An address whose last name may be a file's (no "/" at its end) on a server
// of files (FTP, FTPS, SFTP, WebDAV) is looked up in its folder's listing:
// the server says what the name is, and a file comes back as the listed
// item below its folder's connected place, for its folder to show it
// selected. Worker threads only: connecting waits for the server and the user.
class MivServerLocation
{
    Q_DECLARE_TR_FUNCTIONS(MivServerLocation)

public:
    MivServerLocation() = delete;

    // The address of a server the Connect dialog makes places for, with its
    // scheme as the program names it ("sftp" is "ssh"); empty for any other
    // URL.
    static QUrl serverAddress(const QUrl& url);

    struct Outcome
    {
        // The folder (a connected place) or the file; null when neither.
        MivFileDataPtr item;
        // Why there is no item, in one line.
        QString reason;
        // The connection told the user itself, or the user cancelled its
        // question: the reason needs no alert of its own.
        bool told = false;
        // Without an item: the root item of the place (closed) whose log-in
        // the server took before it refused the folder or its listing. Its log-in, the
        // password the user typed included, serves the next address of
        // that server as a shown folder's does.
        MivFileDataPtr loggedIn;
    };
    // Opens what the address (as serverAddress gives it) names. An address
    // for the server of context logs in as context did (user, password,
    // key). Once abandoned turns true, nothing more is shown or asked.
    static Outcome open(const QUrl& address, const MivFileDataPtr& context, const std::atomic<bool>& abandoned);
    // The first of the items (a folder shown, a place that logged in) on
    // the address's server, whose log-in an open of the address takes;
    // null when none is.
    static MivFileDataPtr logInFor(const QUrl& address, const QList<MivFileDataPtr>& items);

private:
    // The folder's connected place, listed once to see that the server
    // can. A place that connected but whose folder could not be listed
    // goes to *unlisted when asked for, still open, for its log-in to be
    // carried on. With children, the listing holds hidden names too and is
    // kept there, so a name in the folder is looked up without listing it
    // again.
    static Outcome folder(const QUrl& address, const MivFileDataPtr& context, const std::atomic<bool>& abandoned,
                          std::shared_ptr<MivNetworkFileData>* unlisted = nullptr,
                          QList<MivFileDataPtr>* children = nullptr);
};
