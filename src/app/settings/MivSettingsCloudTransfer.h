#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class MivAlert;
class MivDropboxClient;
namespace plat {
class Error;
}

// Settings exports kept in the linked cloud account's folder "MivoRaruvaduz"
// (the folder name is stored in every account that ever exported: keep it).
// Export packs the settings into a local zip and uploads it there; import
// lists the exports, lets the user choose one by its date, downloads it,
// checks that it unpacks to an export, and hands the local copy to the
// restart, which applies it at quit. Nothing of the current settings changes
// before that hand-off, so a failed upload or download, or a damaged export,
// leaves them as they are and is shown with its reason.
//
// Commands start on the GUI thread and return at once: the network and the
// files are worked on one serial worker queue, and the answers (the choice,
// the message, the error, the restart) come back to the GUI thread. Each
// command's `done` runs there exactly once, whatever happened, with the
// error that was shown (none on success, on a cancel or when there was
// nothing to import).
class MivSettingsCloudTransfer
{
public:
    using Done = std::function<void(const plat::Error& error)>;
    using Restart = std::function<void(const MivFileDataPtr& zip)>;

    // The account's folder of exports, below its top folder.
    static QString exportsFolder();

    static void exportSettings(const std::shared_ptr<MivDropboxClient>& client, Done done = {});
    static void importSettings(const std::shared_ptr<MivDropboxClient>& client, Done done = {});

    // Where a chosen, checked export goes: the application delegate's
    // restart (installed at start-up). Without one the choice is logged and
    // dropped.
    static void setRestartHandler(Restart restart);

    // The choice of an export: the titles in a pop-up below the texts, OK
    // first (Return) and Cancel (Escape). GUI thread; the caller owns it.
    static MivAlert* makeAlertFromArray(const QStringList& titles);

private:
    // GUI thread: the choice among the exports' names, then the download.
    static void chooseExport(const std::shared_ptr<MivDropboxClient>& client, const QStringList& names,
                             const Done& done);
};
