/*
 * Gives other programs real local files for dragged items they cannot open in place. A request for
 * the URI list reaches retrieveData, which takes the local entries from the base class and appends
 * file URLs for the paths makeCopies returns. That method puts one operation on the shared queue,
 * waits for it and keeps the result in m_copies, from which later requests are answered. The
 * worker and the waiting side share a Making object whose mutex guards the list. The function that
 * copies one item sits in a process-wide slot with a mutex of its own.
 */
#include "app/dragdrop/MivPromisedFilesMimeData.h"

#include "FileData/IMivCopyFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/operations/MivFileManager.h"
#include "app/operations/MivLocalCopies.h"
#include "platform/BlockOperation.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/OperationQueue.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

const QString kUriList = QStringLiteral("text/uri-list");

QString copyThroughEngine(const MivFileDataPtr& item)
{
    const QString folder = MivFileUtils::createLocalTempDir();
    if (folder.isNull())
        return QString();
    const MivFileDataPtr folderItem = MivFileDataManager::makeFreshInstanceForString(folder, false);
    // The engine names the copy and refuses what it cannot write.
    const MivFileDataPtr copy =
        folderItem ? MivFileManager::copyFile(
            item, folderItem, QString(), true,
            QCoreApplication::translate("MivPromisedFilesMimeData", "Make local copy for another program"))
                   : nullptr;
    // A failed copy leaves the path empty, but the folder exists by then, so it is registered
    // either way.
    const QString path = copy ? copy->realPath() : QString();
    // The other program may read it any time after the drop: it goes at quit.
    MivLocalCopies::add(folder, path);
    return path;
}

struct Maker
{
    plat::Mutex mutex;
    MivPromisedFilesMimeData::CopyMaker maker MIV_GUARDED_BY(mutex);
};

Maker& copyMakerSlot()
{
    static Maker slot;
    return slot;
}

MivPromisedFilesMimeData::CopyMaker currentCopyMaker()
{
    Maker& slot = copyMakerSlot();
    plat::MutexLock guard(slot.mutex);
    // Returns a copy of the function, so the slot's mutex is not held while an item is being
    // copied. An empty slot means the default.
    return slot.maker ? slot.maker : MivPromisedFilesMimeData::CopyMaker(copyThroughEngine);
}

} // namespace

// Shared by the data and the worker, so either may go first.
struct MivPromisedFilesMimeData::Making
{
    plat::OperationPtr operation;
    plat::Mutex mutex;
    QStringList copies MIV_GUARDED_BY(mutex);
};

MivPromisedFilesMimeData::MivPromisedFilesMimeData(QList<MivFileDataPtr> promised)
    : m_promised(std::move(promised))
{
}

MivPromisedFilesMimeData::~MivPromisedFilesMimeData() = default;

const MivPromisedFilesMimeData* MivPromisedFilesMimeData::of(const QMimeData* data)
{
    return qobject_cast<const MivPromisedFilesMimeData*>(data);
}

bool MivPromisedFilesMimeData::isPromised(const MivFileDataPtr& item)
{
    // The null test has to come first, as the other three use the item.
    return item && !item->isLocalFile() && !item->isUpFolderData()
           && dynamic_cast<const IMivCopyFile*>(item.get()) != nullptr;
}

void MivPromisedFilesMimeData::setCopyMaker(CopyMaker maker)
{
    Maker& slot = copyMakerSlot();
    plat::MutexLock guard(slot.mutex);
    slot.maker = std::move(maker);
}

QStringList MivPromisedFilesMimeData::formats() const
{
    QStringList list = QMimeData::formats();
    // Without local items no URI list was set on the base class, so it does not report one. It has
    // to be announced here for a program to ask for it.
    if (!m_promised.isEmpty() && !list.contains(kUriList))
        list.prepend(kUriList);
    return list;
}

bool MivPromisedFilesMimeData::hasFormat(const QString& mimeType) const { return formats().contains(mimeType); }

QByteArray MivPromisedFilesMimeData::localUriList() const
{
    // Calls the base class by name: going through data() would reach the override below and start
    // the copying.
    return QMimeData::retrieveData(kUriList, QMetaType(QMetaType::QByteArray)).toByteArray();
}

QVariant MivPromisedFilesMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != kUriList || m_promised.isEmpty())
        return QMimeData::retrieveData(mimeType, type);
    QByteArray list = localUriList();
    // The GUI loop turns inside makeCopies, so this object may be deleted before it returns. No
    // member may be touched after that call until the pointer has been checked.
    const QPointer<const MivPromisedFilesMimeData> self(this);
    const QStringList made = makeCopies();
    if (!self)
        return QVariant();
    // Each URI ends in CR LF, as text/uri-list requires. One local line and three promised items
    // of which one failed give three lines.
    for (const QString& path : made)
        list += plat::Path::toFileUrl(path).toLatin1() + "\r\n";
    return list;
}

QStringList MivPromisedFilesMimeData::makeCopies() const
{
    // An empty list counts as made too, so failed copies are not tried again in the same drag.
    if (m_copies)
        return *m_copies;
    // A program may ask again while the copies are being made (the GUI loop
    // turns meanwhile): it waits for the same making.
    if (!m_making) {
        auto making = std::make_shared<Making>();
        const CopyMaker maker = currentCopyMaker();
        // The worker gets its own copies of the items and the maker and never touches this object.
        // The pointer to Making is weak because Making holds the operation, and a strong one would
        // close a cycle that keeps both alive.
        making->operation = plat::BlockOperation::create([items = m_promised, maker, weak = std::weak_ptr(making)] {
            QStringList copies;
            for (const MivFileDataPtr& item : items) {
                // A failure costs only its own item: if the second of three throws, the first and
                // third are still delivered.
                try {
                    const QString path = maker(item);
                    if (!path.isEmpty())
                        copies << path;
                } catch (const std::exception& e) {
                    MIV_LOG_ERROR(QStringLiteral("No local copy of %1 for the drop: %2")
                                      .arg(item->description(), QString::fromUtf8(e.what())));
                }
            }
            if (const auto shared = weak.lock()) {
                plat::MutexLock guard(shared->mutex);
                shared->copies = copies;
            }
        });
        m_making = making;
        MivExec::sharedOperationQueue()->addOperation(making->operation);
    }
    // This local reference keeps the operation, mutex and list alive if the data object is
    // destroyed during the wait.
    const std::shared_ptr<Making> making = m_making;
    const QPointer<const MivPromisedFilesMimeData> self(this);
    making->operation->waitUntilFinished();
    QStringList copies;
    {
        plat::MutexLock guard(making->mutex);
        copies = making->copies;
    }
    // A nested request may have stored the list already. The local copy is returned even when the
    // object is gone.
    if (self && !m_copies)
        m_copies = copies;
    return copies;
}
