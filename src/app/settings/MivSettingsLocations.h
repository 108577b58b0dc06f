#pragma once

#include <QString>

namespace plat {
class Error;
}

// Where the program keeps its files on this system, and the one move from
// the places earlier versions used:
//
//   $XDG_CONFIG_HOME/mivo/settings.plist      the settings archive (earlier
//                                             $XDG_DATA_HOME/MIVO/mivo-data-demo.plist)
//   $XDG_CONFIG_HOME/mivo/pl.olmi.Mivo.plist  the preferences (earlier in
//                                             $XDG_CONFIG_HOME/MIVO/)
//   $XDG_DATA_HOME/mivo/                      data: the tag store, the user's
//                                             syntax definitions and plug-ins
//                                             (earlier $XDG_DATA_HOME/MIVO/)
//
// A file or folder still only in its old place (the move failed) is used
// there, so nothing the user set is lost. Paths and one start-up step, no
// state: any thread.
class MivSettingsLocations
{
public:
    MivSettingsLocations() = delete;

    static QString configFolderPath();
    static QString dataFolderPath();
    static QString settingsFilePath();
    static QString preferencesFilePath();

    static QString oldDataFolderPath();
    static QString oldSettingsFilePath();
    static QString oldPreferencesFilePath();

    // The place to read and write: the new one, unless only the old exists
    // and may be taken (plat::TrustedPlace). A refused old place (another
    // user's, or open to others) is passed over: nothing is read from it,
    // and saves go to the new place.
    static QString settingsFileInUse();
    static QString preferencesFileInUse();
    static QString dataFolderInUse();
    // The data folder in use, made (0700) when missing, when it and the way
    // to it are trusted (plat::TrustedPlace): the user's or root's, closed
    // to others. Otherwise null, logged: nothing of the user's is read from
    // another user's folder or kept there.
    static QString trustedDataFolder();

    // At start, before anything reads the settings. Each file moves from its
    // old place to its new one when only the old one exists; where both
    // exist, the new one wins and the old one is left alone; so is a
    // refused old place. The old data folder is renamed to the new one once
    // no settings file is left in it.
    // A failure is logged and leaves the old file where it is (and used
    // there). A second run finds nothing to move.
    static void moveFromOldPlaces();

    // Makes the folder of a settings file (0700, with any folder missing
    // above it), unless ObjectArchive::placeOf refuses the way to it:
    // nothing is made in another user's folder or through their link.
    // False with the error when the folder is not there.
    static bool makeFolderFor(const QString& file, plat::Error* error);

    // One file moved: renamed when both places are on one file system, else
    // written whole beside the target (flushed, renamed into place) and the
    // source removed only then. Never replaces an existing target. False
    // with the error, and the source untouched, when it fails.
    static bool moveFile(const QString& from, const QString& to, plat::Error* error);
};
