/*
 * Reads the places into a model guarded by a mutex and shows one button for each of them. The
 * model and the buttons change in separate steps: rebuild or applyRebuilt fills the model, and
 * reload makes the buttons from it, so a segment index fits both only after reload has run. A
 * mount notice leads to mediaMounted, which reads the places on a background queue and hands them
 * to applyRebuilt on the GUI thread. Lookups go by path key through a second list of the same
 * items, sorted longest key first.
 */
#include "app/tabs/MivDriveButtonBar.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/Local/MivDiskManager.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileRootData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivRemoteTypes.h"
#include "FileData/NetFileData/MivMountDataFile.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "app/dropbox/MivDropboxClient.h"
#include "app/dropbox/MivDropboxRoot.h"
#include "app/settings/MivContext.h"
#include "app/views/MivClipboard.h"
#include "app/views/MivFileManagerServices.h"
#include "app/views/MivIconRenderer.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/PathString.h"
#include "platform/Qos.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QToolButton>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// The shared reading open on the GUI thread, and the volumes its first bar read.
struct SharedReading
{
    // The number of SharedVolumeReading objects alive; bars share their volumes only while it is
    // above zero.
    int depth = 0;
    std::optional<QList<MivFileDataPtr>> volumes;
};

SharedReading& sharedReading()
{
    static SharedReading reading;
    return reading;
}

} // namespace

MivDriveButtonBar::SharedVolumeReading::SharedVolumeReading() { ++sharedReading().depth; }

MivDriveButtonBar::SharedVolumeReading::~SharedVolumeReading()
{
    SharedReading& reading = sharedReading();
    // With two readings nested, the inner end takes the depth from 2 to 1 and keeps the volumes;
    // the outer end takes it to 0 and drops them, so the next bar reads afresh.
    if (--reading.depth == 0)
        reading.volumes.reset();
}

// Fills the model but makes no buttons: the owner calls reload once it wants them.
MivDriveButtonBar::MivDriveButtonBar(QWidget* parent)
    : QWidget(parent), m_group(new QButtonGroup(this)), m_layout(new QHBoxLayout(this))
{
    m_group->setExclusive(true);
    m_layout->setContentsMargins(2, 0, 2, 0);
    m_layout->setSpacing(2);
    // The stretch stays behind the buttons, because reload inserts them at 0, 1, 2 and so on; it
    // takes the spare width and keeps them together.
    m_layout->addStretch(1);
    // Moving the selection toggles two buttons, one off and one on. Only the one switched on is
    // reported, so going from 0 to 2 gives one signal with 2, and clearing the selection gives
    // none.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit selectedSegmentChanged(id);
    });
    rebuild();
    // The notice is handled in a later turn of the GUI thread, when the bar may be gone; the
    // guarded pointer is tested there.
    QPointer<MivDriveButtonBar> self(this);
    // Posted on the thread that applied the change; several may come for one mount.
    m_mountObserver = plat::NotificationBus::defaultBus().observe(
        QString::fromLatin1(kSLDiskManagerUnmountedVolumesDidChangeNotification), nullptr,
        [self](const plat::Notification&) {
            MivExec::runOnMainThreadAsync([self] {
                if (self)
                    self->mediaMounted();
            });
        });
}

MivDriveButtonBar::~MivDriveButtonBar() = default;

void MivDriveButtonBar::rebuild()
{
    QList<MivFileDataPtr> volumes;
    SharedReading& reading = sharedReading();
    // The shared volumes belong to the GUI thread; a call from another thread reads for itself.
    if (reading.depth > 0 && MivExec::isMainThread()) {
        // The first bar reads and the later ones take its list. An empty list counts as read too,
        // since the optional then holds a value.
        if (!reading.volumes)
            reading.volumes = MivFileUtils::driveVolumes(true);
        volumes = *reading.volumes;
    } else {
        volumes = MivFileUtils::driveVolumes(true);
    }
    // Gathered before the lock is taken, so threads that look up a segment do not wait for the
    // places to be read.
    const QList<MivFileDataPtr> items = collectItems(volumes);
    plat::MutexLock lock(m_mutex);
    m_buttonsData = items;
    updateSorted();
}

// The order of appending fixes the segment indexes. A place that gives no item is left out and the
// ones behind it move up, so an index must not be kept across two readings; the path key is what
// lasts.
QList<MivFileDataPtr> MivDriveButtonBar::collectItems(const QList<MivFileDataPtr>& volumes)
{
    QList<MivFileDataPtr> items;
    if (auto home = MivFileDataManager::makeFreshInstanceForString(
            MivContext::realFileSystemPathFor(plat::PathString::homeDirectory()), true)) {
        home->setIcon(MivImageUtils::sysIconNamed(QStringLiteral("HomeFolderIcon")));
        items.append(home);
    }
    for (const MivFileDataPtr& volume : volumes) {
        if (volume)
            items.append(volume);
    }
    for (const char* name : {ksMivDnsSdDataName, ksMivNetworkDataName}) {
        if (auto root = MivFileDataManager::makeFreshInstanceForString(QString::fromLatin1(name), true))
            items.append(root);
    }
    // The cloud account while it is linked; the account manager's link and
    // unlink post the volume notice that rebuilds the bar.
    if (const auto client = MivDropboxClient::shared(); client && client->isAuthorized())
        items.append(MivDropboxRoot::sharedInstance());
    return items;
}

// Call it on the GUI thread: m_rebuilding and m_rebuildAgain are plain flags without a lock.
void MivDriveButtonBar::mediaMounted()
{
    // One reading at a time; changes that arrive meanwhile give one more.
    if (m_rebuilding) {
        m_rebuildAgain = true;
        return;
    }
    m_rebuilding = true;
    QPointer<MivDriveButtonBar> self(this);
    // Reading the volumes may touch a network mount: never on the GUI thread.
    MivExec::runAsync(
        [self] {
            QList<MivFileDataPtr> items;
            // A failed reading must still reach applyRebuilt, which alone clears m_rebuilding;
            // otherwise later mount changes would only set the other flag and never be read. The
            // items stay empty in that case.
            try {
                items = collectItems(MivFileUtils::driveVolumes(true));
            } catch (const std::exception& exception) {
                MIV_LOG_ERROR(QStringLiteral("Reading the drives failed: %1").arg(QString::fromUtf8(exception.what())));
            }
            MivExec::runAsyncOnMainThread([self, items] {
                if (self)
                    self->applyRebuilt(items);
            });
        },
        plat::ConcurrentQueue::global(plat::Qos::Utility));
}

// Works in a fixed order: note the selection and the old items, replace the model, remake the
// buttons, select the former place again, and only then report the places that went away.
void MivDriveButtonBar::applyRebuilt(const QList<MivFileDataPtr>& items)
{
    m_rebuilding = false;
    // An empty list comes from a failed reading; the old segments then stay and no place is
    // reported as removed.
    if (!items.isEmpty()) {
        // Taken before the model changes, while the selected index still points at the item its
        // button shows.
        const MivFileDataPtr previous = fileDataContextAtIndex(selectedSegment());
        const QList<MivFileDataPtr> old = buttonsData();
        // Places are compared by path key rather than by pointer, since a new reading may give a
        // new object for the same place.
        QSet<QString> present;
        for (const MivFileDataPtr& item : items)
            present.insert(item->pathKey());
        {
            // The lock covers the two lists only and ends with this block, because reload locks
            // again through buttonsData.
            plat::MutexLock lock(m_mutex);
            m_buttonsData = items;
            updateSorted();
        }
        m_locked = true;
        reload();
        m_locked = false;
        if (previous) {
            // Selecting the place again emits selectedSegmentChanged, and the side asks locked()
            // before it reacts. If the place is gone its key finds no segment, and the fresh
            // buttons stay unselected.
            m_locked = true;
            selectSegmentWithContext(previous->pathKey());
            m_locked = false;
        }
        // After the new segments are in: a side closing the tabs of a gone
        // volume selects the segment of the tab it shows next, which a
        // reload afterwards would leave on whatever now holds the old index.
        for (const MivFileDataPtr& gone : old) {
            // With old keys a, b, c and new keys a, c, only b is posted.
            if (!present.contains(gone->pathKey()))
                plat::NotificationBus::defaultBus().post(QStringLiteral("DriveButtonRemoved"), this,
                                                         {{QStringLiteral("context"), QVariant::fromValue(gone)}});
        }
        emit segmentsRebuilt();
    }
    // The flag is cleared before the next reading starts, so a change during that reading can set
    // it again. m_rebuilding must be false by now, or mediaMounted would just set the flag and
    // return.
    if (std::exchange(m_rebuildAgain, false))
        mediaMounted();
}

void MivDriveButtonBar::updateSorted()
{
    m_sortedButtonsData = m_buttonsData;
    // Longest first lets bestButtonForKey take its first hit as the closest one: "/media/usb" is
    // tried before "/". Keys of equal length keep their segment order.
    std::stable_sort(m_sortedButtonsData.begin(), m_sortedButtonsData.end(),
                     [](const MivFileDataPtr& a, const MivFileDataPtr& b) {
                         return a->pathKey().size() > b->pathKey().size();
                     });
}

void MivDriveButtonBar::reload()
{
    const QList<MivFileDataPtr> items = buttonsData();
    for (QToolButton* button : std::as_const(m_buttons)) {
        m_group->removeButton(button);
        // The old buttons are deleted at once, so reload must not be called from a signal handler
        // of one of them.
        delete button;
    }
    m_buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setFixedWidth(kSegmentWidth);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(button, &QWidget::customContextMenuRequested, this, [this, button](const QPoint& at) {
            const int segment = static_cast<int>(m_buttons.indexOf(button));
            const MivFileDataPtr item = fileDataContextAtIndex(segment);
            if (!item)
                return;
            QMenu* menu = createContextMenuForData(item, segment);
            // A place that is neither removable nor local gets no entries. The menu has no parent,
            // so it is deleted here when it is not shown, and by WA_DeleteOnClose when it is.
            if (menu->isEmpty()) {
                delete menu;
                return;
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(button->mapToGlobal(at), menu->actions().constFirst());
        });
        // The group's id is the segment index; selectedSegment and selectedSegmentChanged hand it
        // back.
        m_group->addButton(button, i);
        m_layout->insertWidget(i, button);
        m_buttons.append(button);
        configureDriveButtonSegment(i, items.at(i));
    }
}

int MivDriveButtonBar::segmentCount() const
{
    // Counts the buttons, not the model, and gives 1 even for an empty bar, so it is no test for a
    // valid index.
    return std::max<int>(1, static_cast<int>(m_buttons.size()));
}

int MivDriveButtonBar::selectedSegment() const
{
    // Gives -1 while no button is checked, which fileDataContextAtIndex turns into null.
    return m_group->checkedId();
}

void MivDriveButtonBar::setSelectedSegment(int segment)
{
    // An exclusive group refuses to uncheck its checked button, so exclusiveness is lifted for
    // that one step. An index past the last button clears the selection as well.
    if (segment < 0 || segment >= m_buttons.size()) {
        if (QAbstractButton* checked = m_group->checkedButton()) {
            m_group->setExclusive(false);
            checked->setChecked(false);
            m_group->setExclusive(true);
        }
        return;
    }
    // Selecting the segment that is selected already toggles nothing and emits nothing; a caller
    // that needs the signal clears the selection first.
    m_buttons.at(segment)->setChecked(true);
}

void MivDriveButtonBar::configureDriveButtonSegment(int segment, const MivFileDataPtr& item)
{
    MivExec::runOnMainThread([&] {
        // The index may come from the model, which can be ahead of the buttons until reload has
        // run.
        if (!item || segment < 0 || segment >= m_buttons.size())
            return;
        QToolButton* button = m_buttons.at(segment);
        button->setIcon(QIcon(MivIconRenderer::pixmapFor(item->icon(), QSize(kIconSize, kIconSize),
                                                         devicePixelRatioF())));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolTip(item->name());
    });
}

QList<MivFileDataPtr> MivDriveButtonBar::buttonsData() const
{
    // The list is copied under the lock, so the caller can walk it while the model is replaced;
    // the items themselves are shared.
    plat::MutexLock lock(m_mutex);
    return m_buttonsData;
}

MivFileDataPtr MivDriveButtonBar::fileDataContextAtIndex(int segment) const
{
    plat::MutexLock lock(m_mutex);
    if (segment < 0 || segment >= m_buttonsData.size())
        return nullptr;
    return m_buttonsData.at(segment);
}

int MivDriveButtonBar::segmentOfItemLocked(const MivFileDataPtr& item) const
{
    // A position in the sorted list is no segment index, so the item found there is looked up
    // again in segment order.
    return static_cast<int>(m_buttonsData.indexOf(item));
}

int MivDriveButtonBar::buttonForKeyLocked(const QString& key) const
{
    for (const MivFileDataPtr& item : m_sortedButtonsData) {
        if (item->pathKey() == key)
            return segmentOfItemLocked(item);
    }
    return -1;
}

int MivDriveButtonBar::buttonForKey(const QString& key) const
{
    plat::MutexLock lock(m_mutex);
    return buttonForKeyLocked(key);
}

bool MivDriveButtonBar::keyHoldsKey(const QString& segmentKey, const QString& key)
{
    // An empty segment key is a prefix of every string and would take in every location.
    if (segmentKey.isEmpty() || !key.startsWith(segmentKey))
        return false;
    // Equal sizes are settled first, since at() needs a character behind the segment key.
    // "/media/usb" holds "/media/usb/a" but not "/media/usb2"; "/" ends in the separator itself
    // and so holds "/etc".
    return key.size() == segmentKey.size() || segmentKey.endsWith(QLatin1Char('/')) ||
           key.at(segmentKey.size()) == QLatin1Char('/');
}

int MivDriveButtonBar::bestButtonForKey(const QString& key) const
{
    plat::MutexLock lock(m_mutex);
    // Mounted shares go first, by their own key or by their base's key, before the scheme test
    // below can send the location to the network segment.
    for (const MivFileDataPtr& item : m_sortedButtonsData) {
        const auto* share = dynamic_cast<const MivMountDataFile*>(item.get());
        if (!share)
            continue;
        if (keyHoldsKey(item->pathKey(), key) || (share->base() && keyHoldsKey(share->base()->pathKey(), key)))
            return segmentOfItemLocked(item);
    }
    const qsizetype schemeEnd = key.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        const QString scheme = key.left(schemeEnd);
        // A remote scheme ends the search here: without a network segment the answer is -1, not
        // some drive.
        if (scheme == QLatin1String(ksUnknownRemoteType) || !MivServiceData::serviceTypeForScheme(scheme).isEmpty())
            return buttonForKeyLocked(QString::fromLatin1(ksMivNetworkDataName));
    }
    for (const MivFileDataPtr& item : m_sortedButtonsData) {
        if (keyHoldsKey(item->pathKey(), key))
            return segmentOfItemLocked(item);
    }
    return -1;
}

MivFileDataPtr MivDriveButtonBar::driveContextForKey(const QString& key) const
{
    return fileDataContextAtIndex(bestButtonForKey(key));
}

void MivDriveButtonBar::selectSegmentWithContext(const QString& key)
{
    MivExec::runOnMainThread([&] {
        const int segment = buttonForKey(key);
        // An unknown key leaves the selection as it was; passed on, its -1 would clear it.
        if (segment >= 0 && segment < m_buttons.size())
            setSelectedSegment(segment);
    });
}

void MivDriveButtonBar::close()
{
    // Goes through a copy, so the model's lock is not held while the items close.
    for (const MivFileDataPtr& item : buttonsData()) {
        item->close();
        if (auto* root = dynamic_cast<MivFileRootData*>(item.get()))
            root->shutdown();
    }
}

QList<QAction*> MivDriveButtonBar::drivesMenuData(QObject* parent) const
{
    QList<QAction*> entries;
    const QList<MivFileDataPtr> items = buttonsData();
    // Between rebuild and reload the two lists may differ in length; only positions present in
    // both are listed.
    for (int i = 0; i < items.size() && i < m_buttons.size(); ++i) {
        auto* entry = new QAction(m_buttons.at(i)->toolTip(), parent);
        entry->setIcon(m_buttons.at(i)->icon());
        entry->setData(QVariant::fromValue(items.at(i)));
        entries.append(entry);
    }
    // After sorting, an entry's position is no longer its segment index; its data still names the
    // place.
    std::stable_sort(entries.begin(), entries.end(), [](const QAction* a, const QAction* b) {
        return QString::compare(a->text(), b->text(), Qt::CaseInsensitive) < 0;
    });
    return entries;
}

QMenu* MivDriveButtonBar::createContextMenuForData(const MivFileDataPtr& item, int)
{
    auto* menu = new QMenu(tr("Contextual Menu"));
    if (!item)
        return menu;
    const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get());
    const QUrl url = urlItem ? urlItem->fileURL() : QUrl();
    // An item without the URL interface has an empty URL, which is not valid, and gets no
    // "Unmount".
    if (url.isValid() && MivFileUtils::isVolumeRemovable(url)) {
        QAction* unmountItem = menu->addAction(tr("Unmount"));
        unmountItem->setData(url);
        connect(unmountItem, &QAction::triggered, this, [this, url] { unmount(url); });
    }
    if (item->isLocalFile()) {
        if (!menu->isEmpty())
            menu->addSeparator();
        // Each action holds the item, so it outlives a rebuild of the bar while the menu is open.
        const MivFileDataPtr target = item;
        const auto add = [&](const QString& title, std::function<void()> action) {
            QAction* entry = menu->addAction(title);
            entry->setData(QVariant::fromValue(target));
            connect(entry, &QAction::triggered, this, std::move(action));
        };
        add(tr("Show Info ..."), [target] { MivFileManagerServices::showItemPropertiesFor(target); });
        add(tr("Reveal in File Manager ..."), [target] { MivFileManagerServices::revealDataFileInFileManager(target); });
        add(tr("Copy Selected Paths to Clipboard"), [target] { MivClipboard::copyDataPathsToClipboard({target}); });
        add(tr("Copy Selected Names to Clipboard"), [target] { MivClipboard::copyDataNamesToClipboard({target}); });
    }
    return menu;
}

void MivDriveButtonBar::unmount(const QUrl& volumeURL)
{
    if (!volumeURL.isValid())
        return;
    // Finding the disk may read the system; the tools run on their own threads.
    MivExec::runAsync(
        [volumeURL] {
            // The callback uses nothing of the bar, which may be gone before the disk answers.
            MivFileUtils::unmountMediaAt(volumeURL, [](bool success, const plat::Error& error) {
                if (!success)
                    MivErrorPresenter::presentAsyncError(error, false);
            });
        },
        plat::ConcurrentQueue::global(plat::Qos::Utility));
}
