#include "app/dropbox/MivDropboxFileData.h"

#include "FileData/Formatters/MivDateFormatter.h"
#include "FileData/MivExec.h"
#include "app/dropbox/MivDropboxRevListOperation.h"
#include "app/dropbox/MivDropboxV2RestoreOperation.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QCoreApplication>

// The file's revisions in its context menu, and restoring one. The list
// and the restore wait for the service, so both run on a worker; the menu
// is built at once and its submenu filled when the list arrives.

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivDropboxFileData", text); }

} // namespace

std::optional<QList<MivDropboxMetadata>> MivDropboxFileData::revisions() const
{
    plat::MutexLock lock(m_revisionsMutex);
    return m_revisions;
}

void MivDropboxFileData::contextMenu(MivMenuEntries& menu)
{
    // Folders have no revisions (the service refuses the request).
    if (dbpath().isEmpty() || isTopFolder() || folder())
        return;
    const std::weak_ptr<MivDropboxFileData> weak = std::static_pointer_cast<MivDropboxFileData>(selfPtr());
    MivMenuEntry entry;
    entry.title = tr("REVISIONS");
    entry.submenu = [weak](MivMenuDelivery deliver) {
        const auto self = weak.lock();
        if (!self) {
            deliver(std::nullopt);
            return;
        }
        self->requestRevisions([weak, deliver](std::optional<QList<MivDropboxMetadata>> loaded) {
            const auto owner = weak.lock();
            if (!owner || !loaded) {
                deliver(std::nullopt);
                return;
            }
            deliver(owner->revisionEntries(*loaded));
        });
    };
    menu.append(entry);
}

void MivDropboxFileData::requestRevisions(EntriesDelivery deliver)
{
    std::optional<QList<MivDropboxMetadata>> known;
    bool start = false;
    {
        plat::MutexLock lock(m_revisionsMutex);
        if (m_revisions) {
            known = m_revisions;
        } else {
            m_revisionWaiters.append(std::move(deliver));
            start = !std::exchange(m_revisionsLoading, true);
        }
    }
    if (known) {
        deliver(known);
        return;
    }
    if (!start)
        return;
    const auto self = std::static_pointer_cast<MivDropboxFileData>(selfPtr());
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self] { self->loadRevisionsNow(); });
}

void MivDropboxFileData::loadRevisionsNow()
{
    std::optional<QList<MivDropboxMetadata>> loaded;
    try {
        const auto operation = std::make_shared<MivDropboxRevListOperation>();
        operation->setPath(dbpath());
        // A failure shows as no submenu; the next menu asks again.
        if (run(operation, nullptr))
            loaded = operation->revisions();
    } catch (const std::exception& exception) {
        MIV_LOG_ERROR(QStringLiteral("Loading the revisions of %1 failed: %2")
                          .arg(dbpath(), QString::fromUtf8(exception.what())));
    }
    // Every waiter hears the outcome, a failure included.
    QList<EntriesDelivery> waiters;
    {
        plat::MutexLock lock(m_revisionsMutex);
        if (loaded)
            m_revisions = loaded;
        m_revisionsLoading = false;
        waiters.swap(m_revisionWaiters);
    }
    for (const EntriesDelivery& waiter : waiters)
        waiter(loaded);
}

MivMenuEntries MivDropboxFileData::revisionEntries(const QList<MivDropboxMetadata>& revisions)
{
    const std::weak_ptr<MivDropboxFileData> weak = std::static_pointer_cast<MivDropboxFileData>(selfPtr());
    const MivDateFormatter formatter;
    MivMenuEntries entries;
    for (const MivDropboxMetadata& revision : revisions) {
        const QString when = formatter.stringForObjectValue(QVariant(revision.serverModified));
        MivMenuEntry entry;
        entry.title = tr("Restore to revision %1").arg(when);
        // The revision's identifier goes only into the restore request's JSON.
        entry.action = [weak, id = revision.rev] {
            if (const auto self = weak.lock())
                self->updateToRev(id);
        };
        entries.append(entry);
    }
    return entries;
}

void MivDropboxFileData::updateToRev(const QString& revision)
{
    if (revision.isEmpty())
        return;
    const auto self = std::static_pointer_cast<MivDropboxFileData>(selfPtr());
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self, revision] {
        if (!self->restoreRevision(revision))
            return;
        // The panel that shows the folder lists it again with the file
        // selected, so the row shows the restored content.
        MivExec::runAsyncOnMainThread([self] {
            if (const MivFileDataPtr above = self->parent())
                above->refreshContextView(self);
        });
    });
}

bool MivDropboxFileData::restoreRevision(const QString& revision)
{
    const QString path = dbpath();
    if (path.isEmpty() || revision.isEmpty())
        return false;
    const auto operation = std::make_shared<MivDropboxV2RestoreOperation>();
    operation->setPath(path);
    operation->setRevision(revision);
    // A failed restore changes nothing and shows nothing.
    if (!run(operation, nullptr))
        return false;
    const auto restored = operation->metadata();
    if (!restored)
        return false;
    takeMetadata(*restored);
    refresh();
    return true;
}
