/*
 * Tells whether items can be copied, moved or removed, cleans file names, and makes and removes
 * items through the interfaces they implement. The copy and move checks share one destination
 * test, applied after a root has been replaced by the item it opens. Both methods that make an
 * item by name run through one helper, which cleans the name and refuses one already taken.
 * Removal is spread over a queue that the caller waits for, and it keeps just the first failure.
 * Creation by name and removal hand a failure to the caller's `error` if there is one and
 * otherwise show it to the user.
 */
#include "app/operations/MivFileManager.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/IMivRemovable.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/OperationQueue.h"
#include "platform/PathString.h"

#include <QCoreApplication>

#include <atomic>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivFileManager", text); }

// A root stands for the file system it opens: copies go into its root item.
MivFileDataPtr resolvedDestination(const MivFileDataPtr& dest)
{
    if (auto* root = dynamic_cast<IMivRootFile*>(dest.get()))
        return root->rootFile();
    return dest;
}

bool destinationTakesCopies(const QList<MivFileDataPtr>& items, const MivFileDataPtr& dest)
{
    const auto* copyDest = dynamic_cast<const IMivCopyFile*>(dest.get());
    if (!copyDest || !copyDest->copyAllowed())
        return false;
    for (const auto& item : items) {
        // A single item that is the destination itself refuses the whole list, while in the
        // callers one suitable item is enough.
        if (item == dest)
            return false;
    }
    return true;
}

void reportOrPresent(const plat::Error& failure, plat::Error* error)
{
    if (error)
        plat::Error::assign(error, failure);
    else
        MivErrorPresenter::presentError(failure);
}

enum class NewKind { Folder, File };

MivFileDataPtr makeNewItem(NewKind kind, const QString& name, const MivFileDataPtr& folder, plat::Error* error)
{
    // A null name or a missing folder returns null without any report; an empty name goes on and
    // gets error -32.
    if (name.isNull() || !folder)
        return nullptr;
    const bool isFolder = kind == NewKind::Folder;
    const QString valid = MivFileManager::validFileName(name);
    plat::Error failure;
    MivFileDataPtr made;
    if (valid.isEmpty()) {
        failure = MivErrorPresenter::makeFileOperationErrorWithCode(
            -32, isFolder ? tr("Cannot create folder with empty name") : tr("Cannot create new file with empty name"));
    } else if (const MivFileDataPtr existing = folder->createChild(valid, isFolder); existing && existing->exists()) {
        failure = MivErrorPresenter::makeFileOperationErrorWithCode(
            -31, tr("File with name '%1' already exists in current folder").arg(valid));
    } else if (isFolder) {
        made = folder->makeFolderWithName(valid, &failure);
        // A folder that gives neither an item nor an error still has to be reported, so a general
        // error stands in; one it did give is kept.
        if (!made && failure.isNull())
            failure = MivErrorPresenter::makeFileOperationErrorWithCode(
                -34, tr("Cannot create new file with name '%1' in current folder").arg(valid));
    } else {
        made = folder->makeFileWithName(valid, &failure);
        if (!made)
            failure = MivErrorPresenter::makeFileOperationErrorWithCode(
                -34, tr("Cannot create new file with name '%1' in current folder").arg(valid));
    }
    if (made)
        return made;
    MIV_LOG_ERROR((isFolder ? QStringLiteral("Make folder error: %1") : QStringLiteral("Make file error: %1"))
                      .arg(failure.localizedDescription()));
    reportOrPresent(failure, error);
    return nullptr;
}

} // namespace

bool MivFileManager::checkCopy(const QList<MivFileDataPtr>& items, const MivFileDataPtr& dest)
{
    // A null `dest` comes back as null, since a dynamic_cast of null yields null, and is caught by
    // the next test.
    const MivFileDataPtr target = resolvedDestination(dest);
    if (!target || !destinationTakesCopies(items, target))
        return false;
    for (const auto& item : items) {
        // One item that can be copied is enough; the rest are not looked at.
        if (dynamic_cast<const IMivCopyFile*>(item.get()))
            return true;
    }
    return false;
}

bool MivFileManager::checkMove(const QList<MivFileDataPtr>& items, const MivFileDataPtr& dest)
{
    const MivFileDataPtr target = resolvedDestination(dest);
    if (!target || !destinationTakesCopies(items, target))
        return false;
    for (const auto& item : items) {
        // A move ends by removing the source, so the same item has to be both copyable and
        // deletable.
        if (dynamic_cast<const IMivCopyFile*>(item.get()) && checkRemoveFile(item))
            return true;
    }
    return false;
}

bool MivFileManager::checkRemoveFile(const MivFileDataPtr& item)
{
    return item && dynamic_cast<const IMivRemovable*>(item.get()) && item->deletable();
}

QString MivFileManager::validFileName(const QString& name)
{
    // These two names mean the folder itself and its parent, so they cannot name a new item.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("__");
    // A loop rather than an expression: the multi-rename preview cleans
    // every row's name on each keystroke.
    QString valid;
    valid.reserve(name.size());
    // The listed characters are dropped, not replaced: draft/1?.txt becomes draft1.txt.
    for (const QChar c : name) {
        switch (c.unicode()) {
        case '/':
        case '\\':
        case '?':
        case '%':
        case '*':
        case '|':
        case '"':
        case '<':
        case '>':
            break;
        default:
            valid.append(c);
        }
    }
    // Null stays null, while a name with nothing left comes back empty but not null. makeNewItem
    // relies on the input keeping this difference between no name and an empty one.
    if (name.isNull())
        return QString();
    return valid.isNull() ? QStringLiteral("") : valid;
}

MivFileDataPtr MivFileManager::makeFolderWithName(const QString& name, const MivFileDataPtr& folder, plat::Error* error)
{
    return makeNewItem(NewKind::Folder, name, folder, error);
}

MivFileDataPtr MivFileManager::makeFileWithName(const QString& name, const MivFileDataPtr& folder, plat::Error* error)
{
    return makeNewItem(NewKind::File, name, folder, error);
}

// Blocks the calling thread until the queue is done. A cancel is not a failure: items not yet
// started are left alone, and the result is still true if nothing failed before.
bool MivFileManager::removeFiles(const QList<MivFileDataPtr>& items, const std::function<bool()>& cancelCheck,
                                 plat::Error* error)
{
    if (items.isEmpty())
        return true;
    const auto queue =
        MivExec::createOperationQueueWithName(QStringLiteral("remove-queue"), removeConcurrency(items.size()), 33);
    // The first failure wins; items not yet started stay where they are.
    struct Outcome
    {
        plat::Mutex lock;
        plat::Error first MIV_GUARDED_BY(lock);
        std::atomic<bool> stopped{false};
    };
    const auto outcome = std::make_shared<Outcome>();
    for (const MivFileDataPtr& item : items) {
        // The block holds its queue weakly, because a strong pointer would let the queue and its
        // waiting blocks keep each other alive.
        queue->addOperationWithBlock([item, cancelCheck, outcome, weakQueue = std::weak_ptr(queue)] {
            if (outcome->stopped.load() || (cancelCheck && cancelCheck()))
                return;
            plat::Error failure;
            if (checkRemoveFile(item)) {
                failure = dynamic_cast<IMivRemovable*>(item.get())->remove();
            } else {
                failure = MivErrorPresenter::makeFileOperationErrorWithCode(
                    -33, tr("File %1 cannot be removed").arg(item ? item->name() : QString()));
            }
            if (failure.isNull())
                return;
            MIV_LOG_WARN(QStringLiteral("Remove file %1 error: %2")
                             .arg(item ? item->name() : QString(), failure.localizedDescription()));
            {
                plat::MutexLock guard(outcome->lock);
                // exchange returns the old value, so when two removals fail together the first to
                // take the lock stores its error and the second sees true and leaves.
                if (outcome->stopped.exchange(true))
                    return;
                outcome->first = failure;
            }
            // Clears the operations still waiting; the `stopped` flag covers a block that begins
            // all the same.
            if (auto queue = weakQueue.lock())
                queue->cancelAllOperations();
        });
    }
    queue->waitUntilAllOperationsAreFinished();
    plat::Error first;
    {
        plat::MutexLock guard(outcome->lock);
        first = outcome->first;
    }
    if (first.isNull())
        return true;
    if (error)
        plat::Error::assign(error, first);
    else
        MivErrorPresenter::presentAsyncError(first, false);
    return false;
}

// Walks down from `folder` one component at a time, making each level that does not exist, and
// returns the last one. A missing folder or a path with no components gives null without an error.
MivFileDataPtr MivFileManager::createRelativePath(const QString& path, const MivFileDataPtr& folder, plat::Error* error)
{
    if (!folder || !folder->exists())
        return nullptr;
    QStringList components = plat::PathString::pathComponents(path);
    // With these dropped, /a/./b is walked as a and then b beneath `folder`; a leading slash does
    // not lead to the file system's root.
    components.removeAll(QStringLiteral("/"));
    components.removeAll(QStringLiteral("."));
    if (components.isEmpty())
        return nullptr;
    MivFileDataPtr current = folder;
    for (const QString& component : components) {
        // Going up is refused so that the walk stays beneath `folder`.
        if (component == QLatin1String("..")) {
            if (error)
                plat::Error::assign(error, MivErrorPresenter::makeFileOperationErrorWithCode(
                                               -34, tr("Cannot create folder '%1' outside its folder").arg(path)));
            return nullptr;
        }
        MivFileDataPtr child = current->createChild(component, true);
        if (!child || !child->exists()) {
            plat::Error failure;
            child = current->makeFolderWithName(component, &failure);
            // The error ends the walk here only if the caller asked for errors; otherwise the
            // returned child alone decides whether it goes on.
            if (failure && error) {
                plat::Error::assign(error, failure);
                return nullptr;
            }
        }
        // Nothing came back to walk on: the level above is the end.
        if (!child)
            return nullptr;
        current = child;
    }
    return current;
}
