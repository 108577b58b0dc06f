#include "app/window/MivCommandAvailability.h"

#include "app/panel/MivFilesTableControlKeys.h"

#include <QSet>

#include <algorithm>

namespace {

// The commands this program carries out. Anything else a control names has
// no meaning on this system: its menu item is greyed and its key passes on.
const QSet<QString>& builtTable()
{
    static const QSet<QString> built = [] {
        const char* const names[] = {
            // Main menu.
            "terminate:",
            "emptyTrash:",
            "showFlatFilesStructure:",
            "showHiddenFiles:",
            "gotoPathExecuted:",
            "toolsMenuSelected:",
            "showOperationsPanel:",
            "showFtpTranscript:",
            "prevAction:",
            "nextAction:",
            // The list and thumbnail views (the icon and column views are not built).
            "selectFilesView:",
            // Edit menu: the active panel's items through the clipboard.
            "copy:",
            "paste:",
            // File commands the window carries out itself.
            "duplicate:",
            "compareDirs:",
            "changeModDate:",
            "permissions:",
            "openTerminal:",
            "calculateFolderSize:",
            "calculateAllFoldersSizes:",
            // Split and combine.
            "splitFile:",
            "combineFiles:",
            // The checksum window.
            "calculateChecksum:",
            "verifyChecksum:",
            // The compare window.
            "compareByContent:",
            // The find-files dialog.
            "searchFiles:",
            // The toolbar's quick-filter field, and the side's floating one.
            "searchField",
            "showSearchPanel:",
            // View and layout commands.
            "changeTableSorting:",
            "changeSortOrder:",
            "showSelectedFiles:",
            "showHideCommandLine:",
            "showHideDriveBar:",
            "showHidePathBar:",
            "showHideTabBar:",
            "showHideStatusBar:",
            "showHideActionBar:",
            "setFloating:",
            "swapPanels:",
            "viewInOposite:",
            "goToFolder:",
            "showEditPathPanel:",
            "toggleDualVertical:",
            "toolbarActionRefresh:",
            // The active side's tabs.
            "addNewFolderTab:",
            "openSelectedInNewFolderTab:",
            "prevFolderTab:",
            "nextFolderTab:",
            "closeCurrentTab:",
            "closeOtherTabs:",
            "closeAllTabs:",
            // Marks of the focused file view, and the toolbar's segments of
            // the same commands on the active panel.
            "selectAll:",
            "selectNone:",
            "invertSelection:",
            "selectGroup:",
            "unselectGroup:",
            "selectByExtension:",
            "selectControl",
            // The focused panel's cursor item entered as an archive by its
            // content, as the panel's own key does.
            "goInsideArchive:",
            // The active panel's text, share and file-manager commands.
            "copyPathToClipboard:",
            "copyNameToClipboard:",
            "copyURLToClipboard:",
            "shareSelectedFiles:",
            "showFinderInfo:",
            "revealInFinder:",
            // File commands that need no operations engine.
            "mkDir:",
            "createNewFile:",
            "deleteFile:",
            // One item renamed in place, several in the multi-rename dialog.
            "rename:",
            "renameInPlace",
            "multiRename:",
            // File commands the operations engine runs (packing and
            // unpacking come below).
            "copyFile:",
            "moveFile:",
            "createSymlink:",
            "moveToTrash:",
            // The quick view panel and the preview window.
            "quickViewPanel:",
            "quickLookPreview:",
            "quickLookControl",
            // The command line (the window's field).
            "commandLineComboField",
            // Toolbar.
            "dualSingleControl",
            "sidebarControl",
            "showHideSideBar:",
            "fileViewControl",
            "customViewControl",
            "shareControl",
            "cpyControl",
            "moveControl",
            "hiddenControl",
            "mkdirControl",
            "mkfileControl",
            "removeControl",
            "prevNextControl.back",
            "prevNextControl.forward",
            "terminalControl",
            "connectControl",
            "searchControl",
            "renameControl",
            "infoControl",
            "showHideInfo:",
            "viewFile:",
            "editFile:",
            "viewControl",
            "editControl",
            // Panel keys that the panel or the window carry out.
            FilesTableControlKeyEnter,
            FilesTableControlKeyInside,
            FilesTableControlKeyOpenFolder,
            FilesTableControlKeyOpenWith,
            FilesTableControlKeySelect,
            FilesTableControlKeySelectAndGo,
            FilesTableControlKeyUpFolder,
            FilesTableControlKeyHiddenFiles,
            FilesTableControlKeyOpenInTarget,
            FilesTableControlKeyChangeFocus,
            DeleteFilesTableControlKey,
            FilterFilesTableControlKey,
            LeftFilesTableControlKey,
            RightFilesTableControlKey,
            CommandlineControlKeyShowHistory,
            FilesTableControlKeyShiftDown,
            FilesTableControlKeyShiftUp,
            ksFilesTableControlKeyHotlist,
            ksFilesTableControlKeyHistory,
            // The preferences window.
            "showPreferencesDialog:",
            // Settings kept in the linked cloud account, and the account's
            // commands of the panels' context menu.
            "exportSettingsToDropbox:",
            "importSettingsFromDropbox:",
            "createShareDropboxLink:",
            "shareFolder:",
            "viewOnDropbox:",
            "viewPreviousVersions:",

            // Subversion commands of the active panel that need no dialog.
            "svnDelete:",
            "svnCleanUp:",
            "svnReleaseLock:",
            // ... and those that let the user tick the entries first.
            "svnCommitFiles:",
            "svnAddFiles:",
            "svnRevert:",
            "svnGetLock:",
            // The focused item's info records, shown in a progress window.
            "svnGetInfo:",
            // Update and checkout, their parameters asked in a sheet.
            "svnUpdate:",
            "svnCheckout:",
            // The log browser of the focused item.
            "svnShowLog:",
            // Git's "Add" of a panel's context menu.
            "gitAddFiles:",

            // Packing and unpacking through the archive plug-ins, toward
            // the other panel or in the active one.
            "compress:",
            "uncompress:",
            "compressHere:",
            "uncompressHere:",
            "compressControl",
            "uncompressControl",

            // The favourites dialog of a panel's favourites menu, and the
            // unmount sheet of a side's drives menu.
            "configFavMenuClicked:",
            "unmountMenuAction",
        };
        QSet<QString> set;
        for (const char* name : names)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return built;
}

} // namespace

bool MivCommandAvailability::isBuilt(const QString& command)
{
    return builtTable().contains(command);
}

QStringList MivCommandAvailability::builtCommands()
{
    QStringList names(builtTable().cbegin(), builtTable().cend());
    std::sort(names.begin(), names.end());
    return names;
}
