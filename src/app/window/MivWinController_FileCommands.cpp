/*
 * Decides which menu commands are possible now and carries them out on the active panel, its
 * opposite or the window. runMenuCommand asks validateMenuItem first, and the branches that use
 * the active panel unchecked rely on that answer. Finding a duplicate's name and comparing two
 * listings run on the shared operation queue and come back to the main thread, where the weak
 * pointers are tested again because a panel or the window may have gone. The date and permissions
 * dialogs lock the panel's refresh while they and the job they start are running.
 */
#include "app/window/MivWinController.h"

#include "FileData/IMivRootFile.h"
#include "FileData/IMivUrlFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/dialogs/MivModDateWindowController.h"
#include "app/filetools/MivPermsApplyWindowController.h"
#include "app/filetools/MivPermsWindowController.h"
#include "app/operations/MivOperationsController.h"
#include "app/panel/MivFilesArrangement.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"
#include "app/tabs/MivFilesTabViewController.h"
#include "app/views/MivClipboard.h"
#include "app/window/MivActionStatusHolder.h"
#include "app/window/MivMainWindow.h"
#include "platform/Log.h"
#include "platform/ParallelFor.h"
#include "platform/Path.h"
#include "platform/Process.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QSet>

#include <exception>
#include <vector>

namespace {

using Holder = MivActionStatusHolder;

// Commands without a meaning on this system: shown, never enabled.
const QSet<QString>& commandsWithoutMeaning()
{
    static const QSet<QString> names = {
        // Alias files are another platform's; links are the Linux way (makeNewSymlink:).
        QStringLiteral("makeNewAlias:"),
    };
    return names;
}

bool isParentRow(const MivFileDataPtr& item)
{
    return item && item->isUpFolderData();
}

bool isLocal(const MivFileDataPtr& item)
{
    return item && item->isLocalFile();
}

// Swaps a root item for the file it stands for. An item that is no root, a root that gives no
// file, and null all come back unchanged, so callers still have to test the result for null.
MivFileDataPtr resolvedRoot(const MivFileDataPtr& item)
{
    if (auto* root = dynamic_cast<IMivRootFile*>(item.get())) {
        if (MivFileDataPtr resolved = root->rootFile())
            return resolved;
    }
    return item;
}

// The cast yields null for a null item, so item is dereferenced only after addressed has been
// tested.
bool isSshFolder(const MivFileDataPtr& item)
{
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(item.get());
    return addressed && !item->isLocalFile() && addressed->fileURL().scheme() == QLatin1String("ssh");
}

} // namespace

// Gives the folder shown in the active panel with a root item already resolved, or null without a
// panel. Commands that have to know whether the folder is local or reached by ssh should ask here
// and not panel->context().
MivFileDataPtr MivWinController::resolvedActiveContext() const
{
    MivFilesViewController* panel = activePanel();
    return panel ? resolvedRoot(panel->context()) : nullptr;
}

// --- Validation ---

bool MivWinController::validateMenuItem(const QString& name) const
{
    // This test comes before the others because unknown names end in "true" at the bottom, which
    // would offer these commands.
    if (commandsWithoutMeaning().contains(name))
        return false;
    const Holder& holder = Holder::sharedInstance();
    // The table is built once, but it holds member function pointers, so each call reads the
    // holder's current state. A name listed here is decided by its flag alone and does not reach
    // the comparisons further down.
    static const QHash<QString, bool (Holder::*)() const> flags = {
        {QStringLiteral("viewFile:"), &Holder::viewEnabled},
        {QStringLiteral("editFile:"), &Holder::editEnabled},
        {QStringLiteral("rename:"), &Holder::renameEnabled},
        {QStringLiteral("makeNewFile:"), &Holder::mkFileEnabled},
        {QStringLiteral("makeNewFolder:"), &Holder::mkDirEnabled},
        {QStringLiteral("goToFolder:"), &Holder::goToFolderEnabled},
        {QStringLiteral("showFinderInfo:"), &Holder::fileManagerEnabled},
        {QStringLiteral("revealInFinder:"), &Holder::fileManagerEnabled},
        {QStringLiteral("deleteFile:"), &Holder::removeEnabled},
        {QStringLiteral("copyFile:"), &Holder::copyEnabled},
        {QStringLiteral("moveFile:"), &Holder::moveEnabled},
        {QStringLiteral("moveToTrash:"), &Holder::moveToTrashEnabled},
        {QStringLiteral("pack:"), &Holder::compressEnabled},
        {QStringLiteral("unpack:"), &Holder::uncompressEnabled},
        {QStringLiteral("duplicate:"), &Holder::duplicateEnabled},
        {QStringLiteral("packHere:"), &Holder::compressHereEnabled},
        {QStringLiteral("unpackHere:"), &Holder::uncompressHereEnabled},
        // A cut only copies (nothing is removed at a paste): never offered.
        {QStringLiteral("copy:"), &Holder::copyClipboardEnabled},
    };
    if (const auto flag = flags.constFind(name); flag != flags.cend())
        return (holder.*(*flag))();

    MivFilesViewController* panel = activePanel();
    // The active folder is resolved through a root item, while the opposite one below is taken as
    // its panel gives it. All of these values can be null, so the conditions that follow test them
    // before use.
    const MivFileDataPtr folder = resolvedActiveContext();
    const MivFilesViewController* opposite = oppositePanel();
    const MivFileDataPtr oppositeFolder = opposite ? opposite->context() : nullptr;
    const MivFileDataPtr current = panel ? panel->selectedFile() : nullptr;
    // Kept as a lambda so that the selection is gathered only for the commands that ask for it,
    // not at each validation. Without a panel it gives an empty list.
    const auto selection = [panel] { return panel ? panel->selectedContext() : QList<MivFileDataPtr>(); };

    if (name == QLatin1String("cut:"))
        return false;
    if (name == QLatin1String("paste:"))
        return panel && MivClipboard::offersItems(QGuiApplication::clipboard()->mimeData());
    if (name == QLatin1String("showSelectedFiles:") || name == QLatin1String("changeTableSorting:")
        || name == QLatin1String("changeSortOrder:"))
        return panel != nullptr;
    if (name == QLatin1String("showEditPathPanel:"))
        return panel && isLocal(folder);
    if (name == QLatin1String("viewInOposite:"))
        return folder && opposite;
    if (name == QLatin1String("swapPanels:"))
        return panel && opposite;
    if (name == QLatin1String("prevFolderTab:") || name == QLatin1String("nextFolderTab:")
        || name == QLatin1String("closeCurrentTab:") || name == QLatin1String("closeOtherTabs:")
        || name == QLatin1String("closeAllTabs:"))
        return activeTabPanel()->numberOfTabs() >= 2;
    if (name == QLatin1String("addNewFolderTab:"))
        return panel && activeTabPanel()->canInsertNewTab();
    if (name == QLatin1String("openSelectedInNewFolderTab:"))
        return current && !isParentRow(current) && current->folder();
    if (name == QLatin1String("toolbarActionRefresh:") || name == QLatin1String("showSearchPanel:"))
        return panel != nullptr;
    if (name == QLatin1String("shareSelectedFiles:"))
        return isLocal(folder) && panel && !MivFilesViewController::shareArguments(selection()).isEmpty();
    if (name == QLatin1String("splitFile:"))
        return oppositeFolder && isLocal(folder) && panel && !panel->hasFolderSelected();
    if (name == QLatin1String("combineFiles:"))
        return isLocal(folder) && panel && !panel->hasFolderSelected();
    // A search needs a starting point: searchStartFor gives an empty optional when the folder
    // offers none, and the command is then disabled.
    if (name == QLatin1String("searchFiles:"))
        return panel && searchStartFor(folder).has_value();
    if (name == QLatin1String("verifyChecksum:"))
        return folder != nullptr;
    if (name == QLatin1String("calculateChecksum:") || name == QLatin1String("multiRename:")
        || name == QLatin1String("permissions:"))
        return !selection().isEmpty();
    // Comparing is offered even with nothing selected, because compareByContent copes with a
    // missing item: it still opens the window and leaves that side's URL empty.
    if (name == QLatin1String("quickLookPreview:") || name == QLatin1String("compareByContent:"))
        return true;
    if (name == QLatin1String("openTerminal:"))
        return isLocal(folder) || isSshFolder(folder);
    if (name == QLatin1String("changeModDate:"))
        return current && current->canSetModDate() && !selection().isEmpty();
    if (name == QLatin1String("calculateFolderSize:")) {
        if (!current)
            return false;
        const QList<MivFileDataPtr> items = selection();
        // all_of is true for an empty list, so the test for a current item above is what refuses
        // the command when there is nothing to measure. One file or parent row in the selection is
        // enough to disable it.
        return std::all_of(items.cbegin(), items.cend(),
                           [](const MivFileDataPtr& item) { return item->folder() && !isParentRow(item); });
    }
    // Both ends must be local: the item the link points to and the folder in the other panel.
    if (name == QLatin1String("makeNewSymlink:"))
        return current && !isParentRow(current) && current->isLocalFile() && isLocal(oppositeFolder);
    if (name == QLatin1String("copyPathToClipboard:") || name == QLatin1String("copyNameToClipboard:"))
        return isLocal(current);
    if (name == QLatin1String("compareDirs:"))
        return panel && opposite;
    if (name == QLatin1String("calculateAllFoldersSizes:"))
        return panel != nullptr;
    // A name not handled above counts as possible. A new command is therefore enabled until a
    // condition is added here, and if nobody carries it out, runMenuCommand logs a warning.
    return true;
}

// --- Dispatch ---

void MivWinController::runMenuCommand(const QString& name)
{
    // Validating again at dispatch covers a state that changed since the menu was shown. It is
    // also the null check for the branches below that call activePanel() directly: multiRename:
    // needs a non-empty selection and calculateFolderSize: a current item, and neither exists
    // without a panel. Loosening those conditions means adding checks here.
    if (!validateMenuItem(name)) {
        MIV_LOG_INFO(QStringLiteral("Menu command not possible now: %1").arg(name));
        return;
    }
    if (name == QLatin1String("copy:"))
        copyToClipboard();
    else if (name == QLatin1String("paste:"))
        pasteFromClipboard();
    else if (name == QLatin1String("duplicate:"))
        duplicate();
    else if (name == QLatin1String("compareDirs:"))
        compareDirs();
    else if (name == QLatin1String("changeModDate:"))
        changeModDate();
    else if (name == QLatin1String("multiRename:"))
        activePanel()->multirename();
    else if (name == QLatin1String("permissions:"))
        permissions();
    else if (name == QLatin1String("splitFile:"))
        splitFile();
    else if (name == QLatin1String("combineFiles:"))
        combineFiles();
    else if (name == QLatin1String("calculateChecksum:"))
        calculateChecksum();
    else if (name == QLatin1String("verifyChecksum:"))
        verifyChecksum();
    else if (name == QLatin1String("compareByContent:"))
        compareByContent();
    else if (name == QLatin1String("searchFiles:"))
        searchFiles();
    else if (name == QLatin1String("openTerminal:"))
        openTerminal();
    else if (name == QLatin1String("calculateFolderSize:"))
        activePanel()->calculateFolderSize();
    else if (name == QLatin1String("calculateAllFoldersSizes:"))
        activePanel()->calculateAllFoldersSizes();
    else if (!runPanelTextCommand(name))
        MIV_LOG_WARN(QStringLiteral("The window carries out no menu command %1").arg(name));
}

// Last stop of the dispatch, for commands the panel performs alone. False means that there is no
// panel or that the name is unknown here, and the caller then logs the warning; so a new branch
// must reach the final return true.
bool MivWinController::runPanelTextCommand(const QString& name)
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return false;
    if (name == QLatin1String("copyPathToClipboard:"))
        panel->copyPathToClipboard();
    else if (name == QLatin1String("copyNameToClipboard:"))
        panel->copyNameToClipboard();
    else if (name == QLatin1String("copyURLToClipboard:"))
        panel->copyURLToClipboard();
    else if (name == QLatin1String("shareSelectedFiles:"))
        panel->shareSelectedFiles();
    else if (name == QLatin1String("showFinderInfo:"))
        panel->showItemProperties();
    else if (name == QLatin1String("revealInFinder:"))
        panel->revealInFileManager();
    else
        return false;
    return true;
}

void MivWinController::copyToClipboard()
{
    if (MivFilesViewController* panel = activePanel())
        panel->processCopy();
}

void MivWinController::pasteFromClipboard()
{
    if (MivFilesViewController* panel = activePanel())
        panel->processPaste();
}

// --- Duplicate ---

QString MivWinController::resolveDuplicateName(const MivFileDataPtr& item, const MivFileDataPtr& folder)
{
    // An empty result means that no name could be found, both here for missing arguments and after
    // the loop. startDuplicate turns it into an error message.
    if (!item || !folder)
        return QString();
    const bool isFolder = item->folder();
    QString candidate = MivFileUtils::resolveNameForOverwriteRename(item->name());
    // Every round makes the name longer, so a real folder ends the search
    // long before the cap; a folder that claims every name does not.
    constexpr int kMaxRounds = 256;
    for (int round = 0; round < kMaxRounds && !candidate.isEmpty(); ++round) {
        // A name is free when the folder gives no child for it or the child does not exist. The
        // item's kind is passed along, so the question is put for a folder or for a file as
        // needed.
        const MivFileDataPtr child = folder->createChild(candidate, isFolder);
        if (!child || !child->exists())
            return candidate;
        // The next candidate is built from the rejected one and not from the original name;
        // starting from the original again would give the same candidate each round.
        candidate = MivFileUtils::resolveNameForOverwriteRename(candidate);
    }
    return QString();
}

void MivWinController::duplicate()
{
    MivFilesViewController* panel = activePanel();
    const MivFileDataPtr folder = panel ? panel->context() : nullptr;
    const MivFileDataPtr item = panel ? panel->selectedFile() : nullptr;
    // The parent row leads to the folder above and is no item of this folder, so it is not
    // duplicated.
    if (!folder || !item || isParentRow(item))
        return;
    startDuplicate(panel->shared_from_this(), item, folder);
}

void MivWinController::startDuplicate(const std::shared_ptr<MivFilesViewController>& panel, const MivFileDataPtr& item,
                                      const MivFileDataPtr& folder)
{
    // Paired with notifyStop in the main-thread step below. That step reaches it after a failure
    // and after a closed panel too, so a new early return there must not skip it while the window
    // exists.
    notifyStart(nullptr);
    // Asking a remote folder for names, and connecting to it a second time,
    // take the network: a worker does both, the GUI thread hands the copy on.
    QPointer<MivWinController> self(this);
    // A weak pointer, so that the waiting worker does not keep a closed panel alive.
    std::weak_ptr<MivFilesViewController> weakPanel = panel;
    MivExec::addOperationWithBlock(
        [self, weakPanel, item, folder] {
            QString name;
            MivFileDataPtr target;
            QString failure;
            // An exception becomes a failure text, so the step on the main thread still follows,
            // shows the error and ends the busy state begun by notifyStart.
            try {
                name = resolveDuplicateName(item, folder);
                // The folder is opened a second time only once a name is found. An empty failure
                // text therefore means that both name and target are usable, which is what the
                // main-thread step relies on.
                if (name.isEmpty())
                    failure = tr("No free name was found for a copy of \"%1\".").arg(item->name());
                else if (!(target = MivFileDataManager::duplicateRemote(folder)))
                    failure = tr("The folder of \"%1\" could not be opened for the copy.").arg(item->name());
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            MivExec::runOnMainThreadAsync([self, weakPanel, item, name, target, failure] {
                if (!self)
                    return;
                if (!failure.isEmpty()) {
                    MivErrorPresenter::presentErrorWithCode(-12, tr("Duplicate failed"), failure);
                } else if (const auto source = weakPanel.lock(); source && !source->closed()) {
                    // Reached only while the source panel is still open. If it was closed in the
                    // meantime, nothing is copied and no error is shown.
                    MIV_LOG_INFO(QStringLiteral("Duplicate %1 as %2").arg(item->description(), name));
                    MivOperationsController::instance().executeOperation(
                        MivOperationsController::Copy, nullptr, {item}, target, target, name,
                        self->refreshDelegate(), nullptr, true, source.get(), nullptr);
                }
                self->notifyStop(nullptr);
            });
        },
        MivExec::sharedOperationQueue());
}

// --- Compare folders ---

MivWinController::CompareResult MivWinController::compareFolders(const MivFilesArrangement& active,
                                                                 const MivFilesArrangement& opposite)
{
    // Parallel arrays: the same index in each of them belongs to the same item, so they must grow
    // and shrink together.
    struct Side
    {
        std::vector<MivFileDataPtr> items;
        std::vector<QString> names;
        std::vector<QDateTime> dates;
        // One char for each row and not vector<bool>, which packs several rows into one byte;
        // slices on different threads writing neighbouring rows would then race.
        std::vector<char> kept;
    };
    // Reading a name and a date takes each item's field lock: the rows are
    // read in parallel slices, then the files among them kept in order.
    const auto filesOf = [](const MivFilesArrangement& shown) {
        const std::size_t count = std::size_t(shown.count());
        Side all;
        // All arrays get their full size before the parallel part, so each row writes only to its
        // own slot and nothing reallocates under another thread.
        all.items.resize(count);
        all.names.resize(count);
        all.dates.resize(count);
        all.kept.assign(count, 0);
        const auto each = [&](std::size_t row) {
            const MivFileDataPtr& item = shown.at(qsizetype(row));
            // Empty rows, the parent row and folders keep their 0 and are dropped below: only
            // files are compared.
            if (!item || item->isUpFolderData() || item->folder())
                return;
            all.items[row] = item;
            all.names[row] = item->name();
            all.dates[row] = item->modificationDate();
            all.kept[row] = 1;
        };
        plat::parallelForSlices(count, 2048, each);
        Side side;
        // This pass runs on one thread and in row order, which restores a dense list in the order
        // of display whatever the order in which the slices finished.
        for (std::size_t row = 0; row < count; ++row) {
            if (!all.kept[row])
                continue;
            side.items.push_back(std::move(all.items[row]));
            side.names.push_back(std::move(all.names[row]));
            side.dates.push_back(all.dates[row]);
        }
        // From here on the flag has another meaning: no longer "is a file" but "will be marked".
        // Each file starts marked and can lose the mark only to a file of the same name on the
        // other side.
        side.kept.assign(side.items.size(), 1);
        return side;
    };
    Side a = filesOf(active);
    Side b = filesOf(opposite);

    // The other side's rows by name, in display order (a flat listing may
    // show one name more than once).
    QHash<QString, std::vector<std::size_t>> byName;
    byName.reserve(qsizetype(b.items.size()));
    for (std::size_t index = 0; index < b.items.size(); ++index)
        byName[b.names[index]].push_back(index);

    // A file whose name is missing on the other side finds no partner and stays marked. With
    // partners the dates decide: active 10:00 against opposite 12:00 clears the active flag and
    // keeps the opposite one; 10:00 against 10:00 clears both. Names must match exactly, and sizes
    // and contents play no part.
    for (std::size_t x = 0; x < a.items.size(); ++x) {
        const auto same = byName.constFind(a.names[x]);
        if (same == byName.cend())
            continue;
        for (std::size_t y : *same) {
            // A row that has already lost its mark is not compared again, so it cannot take the
            // mark from a later active row.
            if (!b.kept[y])
                continue;
            // The newer file stays marked; equal dates mark neither.
            if (b.dates[y] >= a.dates[x])
                a.kept[x] = 0;
            if (b.dates[y] <= a.dates[x])
                b.kept[y] = 0;
        }
    }
    // Collects the marked items in display order, since the indices are still those of the
    // compacted list.
    const auto keptOf = [](const Side& side) {
        QList<MivFileDataPtr> kept;
        for (std::size_t index = 0; index < side.items.size(); ++index) {
            if (side.kept[index])
                kept.append(side.items[index]);
        }
        return kept;
    };
    return {keptOf(a), keptOf(b)};
}

void MivWinController::compareDirs(std::function<void()> done)
{
    MivFilesViewController* panel = activePanel();
    MivFilesViewController* opposite = oppositePanel();
    // With no second panel there is nothing to compare, but done is still called, here directly
    // within the call. After a real compare it comes later, on the main thread, so a caller must
    // cope with both.
    if (!panel || !opposite || panel == opposite) {
        if (done)
            done();
        return;
    }
    // What the panels show now; the worker reads these, never the panels.
    const MivFilesArrangementPtr shownActive = panel->arrayController()->arrangement();
    const MivFilesArrangementPtr shownOpposite = opposite->arrayController()->arrangement();
    if (!shownActive || !shownOpposite) {
        if (done)
            done();
        return;
    }
    std::weak_ptr<MivFilesViewController> weakActive = panel->weak_from_this();
    std::weak_ptr<MivFilesViewController> weakOpposite = opposite->weak_from_this();
    MivExec::addOperationWithBlock(
        [weakActive, weakOpposite, shownActive, shownOpposite, done] {
            // The marks are made here too: a path key and a table entry for
            // each of tens of thousands of items would hold the GUI thread.
            struct Prepared
            {
                MivSelector::Marks active;
                MivSelector::Marks opposite;
            };
            // Stays null when the comparison throws, which tells the main-thread step that there
            // is nothing to set. Being shared, it lets the two later tasks each take their half
            // without copying the marks.
            std::shared_ptr<Prepared> prepared;
            try {
                const CompareResult result = compareFolders(*shownActive, *shownOpposite);
                prepared =
                    std::make_shared<Prepared>(Prepared{MivFilesViewController::prepareSelection(result.active),
                                                        MivFilesViewController::prepareSelection(result.opposite)});
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(QStringLiteral("Compare folders failed: %1").arg(QString::fromUtf8(e.what())));
            }
            // Each panel's marks in a task of its own: the GUI thread gets a
            // turn between them.
            MivExec::runOnMainThreadAsync([weakActive, weakOpposite, shownActive, shownOpposite, prepared, done] {
                const auto finish = [done] {
                    if (done)
                        done();
                };
                // Marks for rows a panel no longer shows would mark what the
                // user never compared.
                const auto unchanged = [](const std::shared_ptr<MivFilesViewController>& panel,
                                          const MivFilesArrangementPtr& shown) {
                    // Compares the arrangement pointers and not the rows: a panel that was given
                    // another arrangement counts as changed even if it lists the same files.
                    return panel && !panel->closed() && panel->arrayController()->arrangement() == shown;
                };
                // Both panels are tested before either is marked, so a change noticed here leaves
                // both selections as they were.
                if (!prepared || !unchanged(weakOpposite.lock(), shownOpposite)
                    || !unchanged(weakActive.lock(), shownActive)) {
                    // Without prepared marks the error has already been logged by the worker.
                    if (prepared)
                        MIV_LOG_INFO(QStringLiteral("Compare folders: the panels changed meanwhile; no marks set"));
                    finish();
                    return;
                }
                // Moves out only the opposite half; the active half must stay intact for the next
                // task.
                weakOpposite.lock()->setPreparedSelection(std::move(prepared->opposite));
                MivExec::runAsyncOnMainThread([weakActive, shownActive, unchanged, prepared, finish] {
                    // Tested again because the active panel can change or close between the two
                    // tasks. It then gets no marks, while those already set on the other side
                    // remain, and finish runs in either case.
                    if (const auto active = weakActive.lock(); unchanged(active, shownActive))
                        active->setPreparedSelection(std::move(prepared->active));
                    finish();
                });
            });
        },
        MivExec::sharedOperationQueue());
}

// --- Modification date ---

void MivWinController::changeModDate()
{
    MivFilesViewController* panel = activePanel();
    if (!panel)
        return;
    const QList<MivFileDataPtr> items = panel->selectedContext();
    if (items.isEmpty())
        return;
    // The panel may go while the dialog runs (its tab closed).
    const std::weak_ptr<MivFilesViewController> weak = panel->weak_from_this();
    // Keeps the panel from refreshing under the open dialog. Each way out from here on must
    // release the lock again.
    panel->setRefreshLocked(true);
    MivModDateWindowController dialog(items);
    const int result = dialog.showModalFor(m_window.get());
    MIV_LOG_INFO(QStringLiteral("Result: %1").arg(result));
    if (const auto still = weak.lock()) {
        // The lock is released for each result, but only kResponseStop leads to a refresh.
        // Unlocking comes first, so that the refresh does not meet the lock.
        still->setRefreshLocked(false);
        if (result == MivModalWindowController::kResponseStop)
            still->refreshPanel(false);
    }
}

// --- Permissions ---

void MivWinController::permissions()
{
    MivFilesViewController* panel = activePanel();
    // The command has two stages, the dialog and then the job that applies its request, each with
    // a field of its own. Testing both keeps a second run from starting during either one.
    if (!panel || m_permsController || m_permsApply)
        return;
    const QList<MivFileDataPtr> items = panel->selectedContext();
    if (items.isEmpty())
        return;
    // The panel may go while the dialog or its job runs (its tab closed).
    const std::weak_ptr<MivFilesViewController> weak = panel->weak_from_this();
    panel->setRefreshLocked(true);
    // Shared by the two endings: a dialog closed without kResponseStop only unlocks the panel, a
    // finished job also refreshes it. It holds the panel weakly and does nothing once that is
    // gone.
    const auto release = [weak](bool refresh) {
        if (const auto still = weak.lock()) {
            still->setRefreshLocked(false);
            if (refresh)
                still->refreshPanel(false);
        }
    };
    // deleteLater is needed because the callback below resets this pointer while the dialog may
    // still be running the code that called it.
    m_permsController.reset(new MivPermsWindowController(items),
                            [](MivPermsWindowController* dialog) { dialog->deleteLater(); });
    QPointer<MivWinController> self(this);
    m_permsController->showModalAsync(m_window.get(), [self, release](int result) {
        if (!self)
            return;
        // The request is copied out before the reset, which gives up the dialog that holds it.
        const MivPermsRequest request = self->m_permsController->request();
        self->m_permsController.reset();
        if (result != MivModalWindowController::kResponseStop) {
            release(false);
            return;
        }
        self->m_permsApply.reset(new MivPermsApplyWindowController(request), MivProcessWindowController::Deleter());
        self->m_permsApply->start([self, release](int) {
            // Comes before the test of self, so the panel is unlocked and refreshed even if this
            // controller has gone. The job's result is ignored, as a job that ended early may
            // still have changed some items.
            release(true);
            if (self)
                self->m_permsApply.reset();
        });
    });
}

// --- Terminal ---

MivWinController::TerminalCommand MivWinController::sshTerminalCommand(const QUrl& url)
{
    const QString host = url.host();
    if (host.isEmpty())
        return {};
    TerminalCommand command;
    command.program = QString::fromLatin1(kTerminalProgram);
    command.arguments = {QStringLiteral("-e"), QStringLiteral("ssh")};
    if (url.port() > 0)
        command.arguments << QStringLiteral("-p") << QString::number(url.port());
    const QString user = url.userName();
    // After "--" nothing is read as an option of ssh, not even a name that
    // starts with "-".
    command.arguments << QStringLiteral("--") << (user.isEmpty() ? host : user + QLatin1Char('@') + host);
    return command;
}

MivWinController::TerminalCommand MivWinController::terminalCommandFor(const MivFileDataPtr& folder)
{
    // The ssh case comes first because such a folder is not local and would be turned away by the
    // next test. The cast needs no check, since isSshFolder has just made the same one.
    if (isSshFolder(folder))
        return sshTerminalCommand(dynamic_cast<const IMivUrlFile*>(folder.get())->fileURL());
    if (!isLocal(folder))
        return {};
    const auto* addressed = dynamic_cast<const IMivUrlFile*>(folder.get());
    // A local item with a URL of its own gives its path through realURL; for others the path key
    // serves as the path. It becomes the terminal's working directory, and no arguments are
    // needed.
    const QString path = addressed ? plat::Path::fromFileUrl(addressed->realURL()) : folder->pathKey();
    if (path.isEmpty())
        return {};
    return {QString::fromLatin1(kTerminalProgram), {}, path};
}

void MivWinController::openTerminal()
{
    const TerminalCommand command = terminalCommandFor(resolvedActiveContext());
    // A null command means the folder is neither local nor reached by ssh, or gave no host or
    // path. It ends quietly, without a message.
    if (command.isNull())
        return;
    // Looking the program up first allows a message that names the missing terminal, apart from
    // the one for a start that fails.
    const QString program = plat::Process::findInPath(command.program);
    if (program.isEmpty()) {
        MivErrorPresenter::presentErrorWithCode(-12, tr("No terminal found"),
                                                tr("The program \"%1\" was not found.").arg(command.program));
        return;
    }
    plat::Process process(program, command.arguments);
    // Empty for an ssh command, which sets no working directory.
    process.setWorkingDirectory(command.workingDirectory);
    process.setOutputMode(plat::Process::OutputMode::Discard);
    plat::Error error;
    if (!process.start(&error)) {
        MivErrorPresenter::presentErrorWithCode(-12, tr("The terminal could not be started"),
                                                error.localizedDescription());
    }
}
