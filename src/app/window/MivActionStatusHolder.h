#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/NotificationToken.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class IMivArchivePlugin;
class IMivFileOperationContext;
class MivFilesViewController;

// The one place that says which file commands are available now. Readers
// (menus, toolbar, action bar) only read its flags; every change that may
// alter them is followed by "ActionsStateChangedNotification". It follows
// the panels' folder, mark and cursor notices; the window tells it when the
// active panel changed. Without a main window every flag is false. GUI thread.
class MivActionStatusHolder
{
public:
    static const QString kActionsStateChangedNotification;

    // Finds the archive plug-in of an item. The program installs one that
    // asks the settings' archive plug-ins; without one no item has a
    // plug-in and the pack and unpack flags stay false, so those commands are
    // shown disabled rather than doing nothing.
    using ArchivePluginResolver = std::function<std::shared_ptr<IMivArchivePlugin>(const MivFileDataPtr& item)>;
    static void setArchivePluginResolver(ArchivePluginResolver resolver);
    // Whether one of the items is an archive by its content (a zip named
    // "data.bin"), asked when none is one by the resolver above. It reads
    // files on the GUI thread, so it bounds how many it reads.
    using ArchiveContentCheck = std::function<bool(const QList<MivFileDataPtr>& items)>;
    static void setArchiveContentCheck(ArchiveContentCheck check);

    static MivActionStatusHolder& sharedInstance();

    // Registers the holder's listeners once; later calls do nothing.
    void installListeners();
    // The window's active panel changed: the folder group is recomputed.
    void activeTableChanged();
    // Posts "ActionsStateChangedNotification" with the holder as object.
    void notify();
    // Computes every flag again from the active panel as it is now, and
    // notifies when one changed. The panels tell a moved cursor only once
    // it has rested, so a command key pressed right after a move would be
    // judged on the row before; the key's handling calls this first.
    void bringUpToDate();

    // The panels the window answers (through the settings' file-operation
    // context) and their folders (a root's own root item).
    MivFilesViewController* activePanel() const;
    MivFilesViewController* oppositePanel() const;
    MivFileDataPtr activeContext() const;
    MivFileDataPtr oppositeContext() const;

    // Notice handlers (the panel posting as object).
    void onFileContextChanged(const void* panel);
    void onFileMarkedSelectionChanged(const void* panel);
    void onFileSelectionChanged(const MivFileDataPtr& context);

    void updateContextActionsState(const MivFileDataPtr& folder);
    void updateHighlightActionsState(const MivFileDataPtr& item);
    void updateSelectionState();

    bool mkDirEnabled() const { return m_mkDirEnabled; }
    bool mkFileEnabled() const { return m_mkFileEnabled; }
    bool goToFolderEnabled() const { return m_goToFolderEnabled; }
    bool viewEnabled() const { return m_viewEnabled; }
    bool editEnabled() const { return m_editEnabled; }
    // The item under the cursor can be renamed; with several items marked
    // the command opens the multi-rename dialog instead.
    bool renameEnabled() const { return m_renameEnabled; }
    bool fileManagerEnabled() const { return m_fileManagerEnabled; }
    bool symlinkEnabled() const { return m_symlinkEnabled; }
    bool removeEnabled() const { return m_removeEnabled; }
    bool copyClipboardEnabled() const { return m_copyClipboardEnabled; }
    bool copyEnabled() const { return m_copyEnabled; }
    bool moveEnabled() const { return m_moveEnabled; }
    bool moveToTrashEnabled() const { return m_moveToTrashEnabled; }
    bool compressEnabled() const { return m_compressEnabled; }
    bool uncompressEnabled() const { return m_uncompressEnabled; }
    bool compressHereEnabled() const { return m_compressHereEnabled; }
    bool uncompressHereEnabled() const { return m_uncompressHereEnabled; }
    bool duplicateEnabled() const { return m_duplicateEnabled; }

private:
    MivActionStatusHolder() = default;

    std::shared_ptr<IMivFileOperationContext> fileOperationContext() const;
    void checkBaseFiles(const QList<MivFileDataPtr>& items);
    bool isActivePanel(const void* panel) const;

    static bool checkMkDir(const MivFileDataPtr& folder);
    static bool checkMkFile(const MivFileDataPtr& folder);
    static bool checkGoToFolder(const MivFileDataPtr& folder);
    bool checkView(const MivFileDataPtr& item) const;
    bool checkEdit(const MivFileDataPtr& item) const;
    bool checkRename(const MivFileDataPtr& item) const;
    bool canShowInFileManager(const MivFileDataPtr& item) const;
    bool checkSymlink(const MivFileDataPtr& item) const;
    bool checkCopy(const QList<MivFileDataPtr>& items) const;
    bool checkMove(const QList<MivFileDataPtr>& items) const;
    bool checkMoveToTrash(const QList<MivFileDataPtr>& items) const;
    bool checkCompress(const QList<MivFileDataPtr>& items) const;
    bool checkUncompress(const QList<MivFileDataPtr>& items) const;
    bool checkCompressHere(const QList<MivFileDataPtr>& items) const;
    bool checkUncompressHere(const QList<MivFileDataPtr>& items) const;
    bool checkDuplicate(const QList<MivFileDataPtr>& items) const;
    // Every flag, in one value that compares.
    std::vector<bool> flags() const;

    bool m_listenersInstalled = false;
    std::vector<plat::NotificationToken> m_observers;

    bool m_archivePlugin = false;
    bool m_moveTrash = false;
    bool m_mkDirEnabled = false;
    bool m_mkFileEnabled = false;
    bool m_goToFolderEnabled = false;
    bool m_viewEnabled = false;
    bool m_editEnabled = false;
    bool m_renameEnabled = false;
    bool m_fileManagerEnabled = false;
    bool m_symlinkEnabled = false;
    bool m_removeEnabled = false;
    bool m_copyClipboardEnabled = false;
    bool m_copyEnabled = false;
    bool m_moveEnabled = false;
    bool m_moveToTrashEnabled = false;
    bool m_compressEnabled = false;
    bool m_uncompressEnabled = false;
    bool m_compressHereEnabled = false;
    bool m_uncompressHereEnabled = false;
    bool m_duplicateEnabled = false;
};
