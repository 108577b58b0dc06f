/*
 * Works out which file commands are possible right now and tells observers when that may have
 * changed. Notices from the panels are passed to the GUI thread, where those of a panel other than
 * the active one are dropped and the rest recompute a group of flags. The active folder decides
 * the folder flags, the selected item the cursor flags, and the list of selected items the
 * selection flags. Some selection flags also depend on the opposite panel's folder and on two
 * replaceable archive functions, which share one lock.
 */
#include "app/window/MivActionStatusHolder.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivUrlFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "app/operations/MivFileManager.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/panel/MivFilesViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/IMivFileOperationContext.h"
#include "platform/Mutex.h"
#include "platform/NotificationBus.h"

const QString MivActionStatusHolder::kActionsStateChangedNotification =
    QStringLiteral("ActionsStateChangedNotification");

namespace {

// Guards both archive functions. It is held only while one is copied or replaced, not while one
// runs.
plat::Mutex g_resolverLock;

// Hands out a reference without locking, so callers must hold g_resolverLock. The object is never
// deleted and therefore outlives the destruction of other statics.
MivActionStatusHolder::ArchivePluginResolver& archiveResolver()
{
    static auto* resolver = new MivActionStatusHolder::ArchivePluginResolver();
    return *resolver;
}

// Returns a copy made under the lock, so the caller can run it unlocked while another thread
// installs a new one.
MivActionStatusHolder::ArchivePluginResolver currentResolver()
{
    plat::MutexLock lock(g_resolverLock);
    return archiveResolver();
}

MivActionStatusHolder::ArchiveContentCheck& archiveContentCheck()
{
    static auto* check = new MivActionStatusHolder::ArchiveContentCheck();
    return *check;
}

MivActionStatusHolder::ArchiveContentCheck currentContentCheck()
{
    plat::MutexLock lock(g_resolverLock);
    return archiveContentCheck();
}

// A folder that offers IMivRootFile is replaced by its root file, and the checks then judge that
// one. A null folder fails the cast and comes back as null.
MivFileDataPtr rootResolved(const MivFileDataPtr& folder)
{
    if (auto* root = dynamic_cast<IMivRootFile*>(folder.get()))
        return root->rootFile();
    return folder;
}

// False for null as well, so a negated call does not prove that there is an item.
bool isParentRow(const MivFileDataPtr& item) { return item && item->isUpFolderData(); }

bool takesPartInCopying(const MivFileDataPtr& item) { return dynamic_cast<const IMivCopyFile*>(item.get()) != nullptr; }

// More than one item, or one that is not the ".." row.
bool holdsMoreThanParentRow(const QList<MivFileDataPtr>& items)
{
    // An empty list gives false and so does ".." alone, while one ordinary file, or ".." together
    // with a file, gives true.
    return items.size() > 1 || (items.size() == 1 && !isParentRow(items.first()));
}

} // namespace

// An empty function switches both compress flags off. The flags are not recomputed here; the new
// resolver counts from the next selection update.
void MivActionStatusHolder::setArchivePluginResolver(ArchivePluginResolver resolver)
{
    plat::MutexLock lock(g_resolverLock);
    archiveResolver() = std::move(resolver);
}

void MivActionStatusHolder::setArchiveContentCheck(ArchiveContentCheck check)
{
    plat::MutexLock lock(g_resolverLock);
    archiveContentCheck() = std::move(check);
}

MivActionStatusHolder& MivActionStatusHolder::sharedInstance()
{
    // Never destroyed: readers may ask while the process quits.
    static MivActionStatusHolder* const instance = new MivActionStatusHolder();
    return *instance;
}

void MivActionStatusHolder::installListeners()
{
    // The installed flag is tested and set on the main thread only, so it needs no lock, and a
    // second call adds no observers.
    MivExec::runOnMainThread([this] {
        if (m_listenersInstalled)
            return;
        m_listenersInstalled = true;
        auto& center = plat::NotificationBus::defaultBus();
        // The panels post on the GUI thread; a notice from elsewhere is
        // handled there too, since the flags are the GUI thread's.
        const auto onGui = [](std::function<void()> work) { MivExec::runOnMainThreadAsync(std::move(work)); };
        m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableContextChanged), nullptr,
                                             [this, onGui](const plat::Notification& n) {
                                                 // Only the address is carried over. It is compared
                                                 // and never dereferenced, so it does not matter if
                                                 // the panel is gone when the queued work runs.
                                                 const void* panel = n.object;
                                                 onGui([this, panel] { onFileContextChanged(panel); });
                                             }));
        m_observers.push_back(center.observe(QString::fromLatin1(ksFilesTableMarkedSelectionChanged), nullptr,
                                             [this, onGui](const plat::Notification& n) {
                                                 const void* panel = n.object;
                                                 onGui([this, panel] { onFileMarkedSelectionChanged(panel); });
                                             }));
        m_observers.push_back(center.observe(
            QString::fromLatin1(ksFilesTableSelectionChanged), nullptr, [this, onGui](const plat::Notification& n) {
                // A notice without this entry yields a null item, which onFileSelectionChanged()
                // does not treat as another panel's.
                const MivFileDataPtr context = n.userInfo.value(QStringLiteral("context")).value<MivFileDataPtr>();
                onGui([this, context] { onFileSelectionChanged(context); });
            }));
    });
}

// Null when there is no context or when its object does not implement this interface. The panel
// getters pass that null on, and the checks that need a folder then answer false.
std::shared_ptr<IMivFileOperationContext> MivActionStatusHolder::fileOperationContext() const
{
    const auto context = MivContext::context();
    return context ? std::dynamic_pointer_cast<IMivFileOperationContext>(context->fileOperationContext()) : nullptr;
}

MivFilesViewController* MivActionStatusHolder::activePanel() const
{
    const auto window = fileOperationContext();
    return window ? window->activePanel() : nullptr;
}

MivFilesViewController* MivActionStatusHolder::oppositePanel() const
{
    const auto window = fileOperationContext();
    return window ? window->oppositePanel() : nullptr;
}

MivFileDataPtr MivActionStatusHolder::activeContext() const
{
    MivFilesViewController* panel = activePanel();
    return panel ? rootResolved(panel->context()) : nullptr;
}

MivFileDataPtr MivActionStatusHolder::oppositeContext() const
{
    MivFilesViewController* panel = oppositePanel();
    return panel ? rootResolved(panel->context()) : nullptr;
}

// The cast to void yields the address of the complete object. A pointer to a base part could
// differ from it under multiple inheritance and would not match.
bool MivActionStatusHolder::isActivePanel(const void* panel) const
{
    MivFilesViewController* active = activePanel();
    // Panels post themselves as their complete object.
    return panel && active && dynamic_cast<const void*>(active) == panel;
}

void MivActionStatusHolder::activeTableChanged()
{
    updateContextActionsState(activeContext());
    notify();
}

void MivActionStatusHolder::notify()
{
    plat::NotificationBus::defaultBus().post(kActionsStateChangedNotification, this);
}

// Recomputes all three groups and compares the flags before and after, so observers hear of it
// only if something changed. The notification handlers, in contrast, post without comparing.
void MivActionStatusHolder::bringUpToDate()
{
    const std::vector<bool> before = flags();
    updateContextActionsState(activeContext());
    updateSelectionState();
    MivFilesViewController* panel = activePanel();
    updateHighlightActionsState(panel ? panel->selectedFile() : nullptr);
    if (flags() != before)
        notify();
}

// The snapshot compared by bringUpToDate(). A new flag must be added here too, or a change in it
// alone would go unannounced.
std::vector<bool> MivActionStatusHolder::flags() const
{
    return {m_mkDirEnabled,          m_mkFileEnabled,        m_goToFolderEnabled,  m_viewEnabled,
            m_editEnabled,           m_renameEnabled,        m_fileManagerEnabled, m_symlinkEnabled,
            m_removeEnabled,         m_copyClipboardEnabled, m_copyEnabled,        m_moveEnabled,
            m_moveToTrashEnabled,    m_compressEnabled,      m_uncompressEnabled,  m_compressHereEnabled,
            m_uncompressHereEnabled, m_duplicateEnabled};
}

void MivActionStatusHolder::onFileContextChanged(const void* panel)
{
    if (isActivePanel(panel))
        activeTableChanged();
}

void MivActionStatusHolder::onFileMarkedSelectionChanged(const void* panel)
{
    if (!isActivePanel(panel))
        return;
    updateSelectionState();
    notify();
}

void MivActionStatusHolder::onFileSelectionChanged(const MivFileDataPtr& context)
{
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr current = panel ? panel->selectedFile() : nullptr;
    // Another panel's cursor: its item is not the active panel's (by identity).
    if (panel && context && context != current)
        return;
    updateSelectionState();
    if (panel && current) {
        updateHighlightActionsState(current);
        notify();
    }
}

void MivActionStatusHolder::updateContextActionsState(const MivFileDataPtr& folder)
{
    m_mkDirEnabled = checkMkDir(folder);
    m_mkFileEnabled = checkMkFile(folder);
    m_goToFolderEnabled = checkGoToFolder(folder);
}

// The null test comes first in each line because the checks dereference the item. A null item
// clears this whole group.
void MivActionStatusHolder::updateHighlightActionsState(const MivFileDataPtr& item)
{
    m_viewEnabled = item && checkView(item);
    m_editEnabled = item && checkEdit(item);
    m_renameEnabled = item && checkRename(item);
    m_fileManagerEnabled = item && canShowInFileManager(item);
    m_symlinkEnabled = item && checkSymlink(item);
}

void MivActionStatusHolder::updateSelectionState()
{
    MivFilesViewController* panel = activePanel();
    const QList<MivFileDataPtr> items = panel ? panel->selectedContext() : QList<MivFileDataPtr>();
    // Must run before the checks below: checkMoveToTrash() reads m_moveTrash and both uncompress
    // checks read m_archivePlugin, which are set here.
    checkBaseFiles(items);
    const bool any = !items.isEmpty();
    m_moveEnabled = any && checkMove(items);
    m_copyEnabled = any && checkCopy(items);
    m_moveToTrashEnabled = any && checkMoveToTrash(items);
    m_compressEnabled = any && checkCompress(items);
    m_uncompressEnabled = any && checkUncompress(items);
    m_compressHereEnabled = any && checkCompressHere(items);
    m_uncompressHereEnabled = any && checkUncompressHere(items);
    m_duplicateEnabled = any && checkDuplicate(items);
}

// Trash needs every item to agree, while the other flags need just one. With two items of which
// only the second can be removed and only the first can go to the trash, m_removeEnabled ends true
// and m_moveTrash false.
void MivActionStatusHolder::checkBaseFiles(const QList<MivFileDataPtr>& items)
{
    m_archivePlugin = false;
    m_moveTrash = false;
    m_removeEnabled = false;
    m_copyClipboardEnabled = false;
    if (items.isEmpty())
        return;
    m_moveTrash = true;
    const ArchivePluginResolver resolver = currentResolver();
    // Each flag stops being asked once it is decided.
    for (const MivFileDataPtr& item : items) {
        if (!m_archivePlugin && resolver)
            m_archivePlugin = resolver(item) != nullptr;
        if (m_moveTrash)
            m_moveTrash = MivFileDataManager::checkMoveToTrash(item);
        if (!m_removeEnabled)
            m_removeEnabled = MivFileManager::checkRemoveFile(item);
        // One item with a name other than the ".." row is enough. Null items and null names do not
        // count.
        if (!m_copyClipboardEnabled)
            m_copyClipboardEnabled = item && !isParentRow(item) && !item->name().isNull();
    }
    if (!m_archivePlugin) {
        // The fallback judges the list as a whole and is asked only when the resolver found
        // nothing for any item.
        if (const ArchiveContentCheck check = currentContentCheck())
            m_archivePlugin = check(items);
    }
}

bool MivActionStatusHolder::checkMkDir(const MivFileDataPtr& folder) { return folder && folder->makeFolderAllowed(); }

bool MivActionStatusHolder::checkMkFile(const MivFileDataPtr& folder) { return folder && folder->makeFileAllowed(); }

bool MivActionStatusHolder::checkGoToFolder(const MivFileDataPtr& folder)
{
    return dynamic_cast<const MivUrlFileData*>(folder.get()) != nullptr;
}

bool MivActionStatusHolder::checkView(const MivFileDataPtr& item) const
{
    return !isParentRow(item) && takesPartInCopying(item) && !item->folder() && item->readable();
}

// Stricter than viewing: the item must also allow copying and be writable.
bool MivActionStatusHolder::checkEdit(const MivFileDataPtr& item) const
{
    const auto* copy = dynamic_cast<const IMivCopyFile*>(item.get());
    return !isParentRow(item) && copy && copy->copyAllowed() && !item->folder() && item->readable() && item->writable();
}

bool MivActionStatusHolder::checkRename(const MivFileDataPtr& item) const
{
    return !isParentRow(item) && item->renameAllowed();
}

bool MivActionStatusHolder::canShowInFileManager(const MivFileDataPtr& item) const
{
    return item->isLocalFile() && !isParentRow(item);
}

// Both the active folder and the item must be local.
bool MivActionStatusHolder::checkSymlink(const MivFileDataPtr& item) const
{
    const MivFileDataPtr folder = activeContext();
    return folder && folder->isLocalFile() && !isParentRow(item) && item->isLocalFile();
}

// The destination is the opposite panel's folder, so without that panel copying is off. A change
// of that folder shows at the next selection update.
bool MivActionStatusHolder::checkCopy(const QList<MivFileDataPtr>& items) const
{
    const MivFileDataPtr dest = oppositeContext();
    return dest && MivFileManager::checkCopy(items, dest);
}

bool MivActionStatusHolder::checkMove(const QList<MivFileDataPtr>& items) const
{
    const MivFileDataPtr dest = oppositeContext();
    return dest && MivFileManager::checkMove(items, dest);
}

// The items were already judged in checkBaseFiles(). A network folder rules the trash out whatever
// they answered.
bool MivActionStatusHolder::checkMoveToTrash(const QList<MivFileDataPtr>&) const
{
    const MivFileDataPtr folder = activeContext();
    return folder && !dynamic_cast<const MivNetworkFileData*>(folder.get()) && m_moveTrash;
}

// Only the destination, the opposite folder, must be local; the active folder merely has to exist.
bool MivActionStatusHolder::checkCompress(const QList<MivFileDataPtr>& items) const
{
    // Packing needs an archive back-end (see setArchivePluginResolver).
    const MivFileDataPtr folder = activeContext();
    const MivFileDataPtr dest = oppositeContext();
    return currentResolver() && folder && dest && dest->isLocalFile() && holdsMoreThanParentRow(items);
}

bool MivActionStatusHolder::checkUncompress(const QList<MivFileDataPtr>&) const
{
    const MivFileDataPtr folder = activeContext();
    return folder && folder->isLocalFile() && m_archivePlugin;
}

// The opposite panel plays no part here, so the active folder itself must be local.
bool MivActionStatusHolder::checkCompressHere(const QList<MivFileDataPtr>& items) const
{
    const MivFileDataPtr folder = activeContext();
    return currentResolver() && folder && folder->isLocalFile() && holdsMoreThanParentRow(items);
}

bool MivActionStatusHolder::checkUncompressHere(const QList<MivFileDataPtr>& items) const
{
    return checkUncompress(items);
}

// Asks for a copy whose destination is the active folder itself, which must therefore allow new
// files. The ".." row alone is refused, but ".." together with a file goes on to checkCopy().
bool MivActionStatusHolder::checkDuplicate(const QList<MivFileDataPtr>& items) const
{
    const MivFileDataPtr folder = activeContext();
    const bool onlyParentRow = items.size() == 1 && isParentRow(items.first());
    return folder && folder->makeFileAllowed() && !onlyParentRow && MivFileManager::checkCopy(items, folder);
}
