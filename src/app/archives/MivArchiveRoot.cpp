/*
 * Keeps the files, password and deferred close of one open archive together, and answers questions
 * about the item by asking operData(), the remote item if there is one. close() and setBlocked()
 * both lead to closeLocked(), which runs the closing steps when nothing blocks the root: the
 * temporary copy goes, delegate and password are dropped, and a packed archive is handed to a
 * background delivery. The destructor does the remaining work for a root that nobody closed. The
 * state that changes is guarded by m_objectLock, while the two items are fixed at construction.
 */
#include "app/archives/MivArchiveRoot.h"

#include "FileData/IMivRemovable.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/IMivArchivePasswordDelegate.h"
#include "app/archives/MivArchivePathKey.h"
#include "app/operations/MivFileManager.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

#include <unistd.h>

// remote is dropped when it is the same object as local or equal to it, so with both members set
// m_local is a temporary copy. removeTemporaryCopy() relies on this: if one file were kept in
// both, closing would delete the user's archive.
MivArchiveRoot::MivArchiveRoot(const MivFileDataPtr& local, const MivFileDataPtr& remote,
                               const std::shared_ptr<IMivArchivePasswordDelegate>& delegate)
    : m_local(local)
    , m_remote(remote && remote != local && !(local && remote->isEqual(local.get())) ? remote : nullptr)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    m_delegate = delegate;
}

MivArchiveRoot::~MivArchiveRoot()
{
    // The last owner let go without closing: the base's own steps still
    // run (the subclasses' have run in their destructors).
    std::unique_ptr<PackTarget> target;
    DeliveryCallback whenDelivered;
    {
        // Moving the target out leaves the member null. After an earlier close it is null already,
        // so an archive is not delivered a second time from here.
        plat::RecursiveMutexLock lock(m_objectLock);
        target = std::move(m_packTarget);
        whenDelivered = std::move(m_whenDelivered);
    }
    removeTemporaryCopy();
    if (target)
        deliver(*target, std::move(whenDelivered));
}

QString MivArchiveRoot::prefix() const { return QStringLiteral(""); }
MivFileDataPtr MivArchiveRoot::entryForPath(const QString&) { return nullptr; }
void MivArchiveRoot::processPassword(const QString&) {}
void MivArchiveRoot::reload() {}

// Needs no lock, because both members are const.
MivFileDataPtr MivArchiveRoot::operData() const { return m_remote ? m_remote : m_local; }

QString MivArchiveRoot::password() const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_password;
}

// Each round takes the stored password, or asks the delegate when none is stored, and tries it
// with processPassword(), which refuses by throwing. A refusal clears the stored password, so the
// next round asks again. Example: a stored "a" is refused, the delegate answers "b", also refused,
// then "c", which is taken: three rounds with two questions. Had "c" been refused as well, the
// answer would be Refused.
MivArchiveRoot::PasswordOutcome MivArchiveRoot::applyPassword()
{
    // Null until a password has been refused; the delegate is told whether this is a repeated
    // question.
    QString rejected;
    for (int attempt = 0; attempt < kPasswordAttempts; ++attempt) {
        QString candidate = password();
        // Tests for null, not for empty: an empty password that is not null counts as given and is
        // tried.
        if (candidate.isNull()) {
            std::shared_ptr<IMivArchivePasswordDelegate> delegate;
            {
                plat::RecursiveMutexLock lock(m_objectLock);
                // Locking the weak pointer keeps the delegate alive for as long as the question
                // takes.
                delegate = m_delegate.lock();
            }
            if (!delegate)
                return PasswordOutcome::NoDelegate;
            // Asked off the lock: the delegate may wait for the user.
            const MivFileDataPtr archive = operData();
            candidate = delegate->password({archive ? archive->name() : QString(), !rejected.isNull()});
            if (candidate.isNull())
                return PasswordOutcome::NotGiven;
            // A delegate that answers the password just refused has nothing
            // new to offer.
            if (!rejected.isNull() && candidate == rejected)
                return PasswordOutcome::Refused;
            // Stored before it is tried, so password() already answers it while processPassword()
            // runs.
            plat::RecursiveMutexLock lock(m_objectLock);
            m_password = candidate;
        }
        try {
            processPassword(candidate);
            return PasswordOutcome::Taken;
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Error: %1").arg(QString::fromUtf8(e.what())));
            rejected = candidate;
            plat::RecursiveMutexLock lock(m_objectLock);
            m_password = QString();
        }
    }
    return PasswordOutcome::Refused;
}

QDateTime MivArchiveRoot::modificationDate() const
{
    const MivFileDataPtr data = operData();
    return data ? data->modificationDate() : QDateTime();
}

bool MivArchiveRoot::hidden() const
{
    const MivFileDataPtr data = operData();
    return data && data->hidden();
}

bool MivArchiveRoot::exists() const
{
    const MivFileDataPtr data = operData();
    return data && data->exists();
}

MivFileDataPtr MivArchiveRoot::parent() const
{
    const MivFileDataPtr data = operData();
    return data ? data->parent() : nullptr;
}

QString MivArchiveRoot::displayInfo() const
{
    const MivFileDataPtr data = operData();
    return data ? data->displayInfo() : QStringLiteral("");
}

// Takes the name over from the archive's item again, so a renamed archive shows its new name.
void MivArchiveRoot::refresh()
{
    if (const MivFileDataPtr data = operData())
        updateName(data->name());
    MivDefaultCopyFileData::refresh();
}

// Built from operData(), so the key of a remote archive names the remote item and does not depend
// on the temporary copy.
QString MivArchiveRoot::pathKey() const
{
    const MivFileDataPtr data = operData();
    return MivArchivePathKey::rootKey(prefix(), data ? data->pathKey() : QString());
}

// A root equals another root over the same archive item, and it also equals that item itself. Two
// roots without an item are equal; a root with one and a root without are not.
bool MivArchiveRoot::isEqual(const MivFileData* other) const
{
    if (other == this)
        return true;
    if (!other)
        return false;
    const MivFileDataPtr mine = operData();
    if (const auto* root = dynamic_cast<const MivArchiveRoot*>(other)) {
        const MivFileDataPtr theirs = root->operData();
        if (!mine || !theirs)
            return !mine && !theirs;
        return mine == theirs || mine->isEqual(theirs.get());
    }
    return mine && (mine.get() == other || mine->isEqual(other));
}

// Answers the item's own hash, because isEqual() lets a root equal that item and equal things must
// hash alike.
quint64 MivArchiveRoot::hash() const
{
    const MivFileDataPtr data = operData();
    return data ? data->hash() : MivDefaultCopyFileData::hash();
}

QString MivArchiveRoot::description() const { return QStringLiteral("[ARCH] %1").arg(displayInfo()); }

// --- Closing ---

bool MivArchiveRoot::shouldClose() const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_shouldClose;
}

int MivArchiveRoot::closeCount() const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_closeCount;
}

// A recorded close is tried again after each change, and doClose() decides anew. Example: two
// operations block the root and close() is called; the first unblock leaves the close pending, the
// second one runs it.
void MivArchiveRoot::setBlocked(bool blocked)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    MivDefaultCopyFileData::setBlocked(blocked);
    if (m_shouldClose)
        closeLocked();
}

void MivArchiveRoot::close()
{
    plat::RecursiveMutexLock lock(m_objectLock);
    closeLocked();
}

// doClose() decides whether the closing steps run now; the base's close() is called either way.
void MivArchiveRoot::closeLocked()
{
    if (doClose()) {
        // Cleared before the steps run: a deferred close runs once, and
        // a later unblock finds nothing to do.
        m_shouldClose = false;
        ++m_closeCount;
        onClose();
        // Runs after onClose(), so the delivery starts when the subclass's closing steps are
        // through. The exchange empties both members first, which keeps the destructor from
        // delivering again.
        if (m_packTarget)
            deliver(*std::exchange(m_packTarget, nullptr), std::exchange(m_whenDelivered, {}));
    }
    MivDefaultCopyFileData::close();
    MIV_LOG_DEBUG(QStringLiteral("Closing Archive root: %1").arg(description()));
}

// More than a question: an override that answers false without setting m_shouldClose would lose
// the close, since setBlocked() acts on that flag alone.
bool MivArchiveRoot::doClose()
{
    if (blocked()) {
        m_shouldClose = true;
        return false;
    }
    return true;
}

// Afterwards applyPassword() can only end in NoDelegate, because both of its sources are gone.
void MivArchiveRoot::onClose()
{
    removeTemporaryCopy();
    m_delegate.reset();
    m_password = QString();
}

// Does nothing unless there is both a remote item and a local copy, which is what protects a local
// archive. The path is read before the removal because it is needed afterwards to find the folder.
// rmdir() fails on a folder that still holds something, so other files there survive.
void MivArchiveRoot::removeTemporaryCopy() const
{
    if (!m_remote || !m_local)
        return;
    const QString path = m_local->realPath();
    if (auto* removable = dynamic_cast<IMivRemovable*>(m_local.get()))
        removable->remove();
    else if (!path.isEmpty())
        plat::Path::unlink(path);
    // The copy's own temporary folder goes with it when nothing else is in it.
    if (!path.isEmpty())
        ::rmdir(plat::Path::toNative(plat::PathString::deletingLastPathComponent(path)).constData());
}

// --- Packing for a folder that is not local ---

void MivArchiveRoot::setPackTarget(const MivFileDataPtr& folder, const QString& name, const QString& archivePath,
                                   const QString& tempFolder)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    m_packTarget = std::make_unique<PackTarget>(PackTarget{folder, name, archivePath, tempFolder});
}

// Has to be set before the root closes: closeLocked() takes the callback along when it starts the
// delivery, and one set afterwards comes too late for it.
void MivArchiveRoot::setWhenDelivered(DeliveryCallback whenDelivered)
{
    plat::RecursiveMutexLock lock(m_objectLock);
    m_whenDelivered = std::move(whenDelivered);
}

// Turns false as soon as the close hands the target over, which says nothing about whether the
// copy has finished.
bool MivArchiveRoot::hasPackTarget() const
{
    plat::RecursiveMutexLock lock(m_objectLock);
    return m_packTarget != nullptr;
}

// Static and working on copies of its arguments, because the copy may outlive the root; the
// destructor starts deliveries too.
void MivArchiveRoot::deliver(const PackTarget& target, DeliveryCallback whenDelivered)
{
    // One queue for every delivery; a copy to a server may take minutes,
    // and the engine's waiting form runs on a worker.
    static const auto queue = MivExec::createConcurrentDispatchQueueWithName("com.quorvex.mivo.archive-delivery");
    MivExec::runAsync(
        [target, whenDelivered] {
            // Set only by a copy of full size, so a missing archive, a missing folder, a copy that
            // gave no item and an exception all end in the one report below.
            bool whole = false;
            try {
                const MivFileDataPtr archive = MivFileDataManager::makeFreshInstanceForString(target.archivePath, true);
                if (archive && archive->exists() && target.folder) {
                    // The engine tells the user of a failed upload but may
                    // still answer its target: the copy counts once the
                    // folder holds every byte.
                    const MivFileDataPtr copied =
                        MivFileManager::copyFile(archive, target.folder, target.name, false, QString());
                    if (copied) {
                        // Refreshed before it is measured. With an archive of 1000 bytes, a copy
                        // that shows 600 counts as failed.
                        copied->refresh();
                        whole = copied->exists() && copied->size() == archive->size();
                    }
                }
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(QStringLiteral("Archive delivery failed: %1").arg(QString::fromUtf8(e.what())));
            }
            plat::Error error;
            if (!whole) {
                const QString where = target.folder ? target.folder->displayInfo() : QString();
                error = MivErrorPresenter::makeFileOperationErrorWithCode(
                    -34, QCoreApplication::translate("MivArchiveRoot", "The archive \"%1\" could not be copied to %2.")
                             .arg(target.name, where));
                MIV_LOG_ERROR(error.localizedDescription());
            }
            // Comes after the copy and the size comparison, as both use the archive inside this
            // folder. An empty path must not reach QDir, which would take it for the current
            // directory.
            if (!target.tempFolder.isEmpty())
                QDir(target.tempFolder).removeRecursively();
            MivExec::runOnMainThreadAsync([error, whenDelivered] {
                if (whenDelivered)
                    whenDelivered(error);
                else if (error)
                    MivErrorPresenter::presentError(error);
            });
        },
        queue);
}
