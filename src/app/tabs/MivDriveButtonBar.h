#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Mutex.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "platform/NotificationToken.h"

class QAction;
class QMenu;
class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// The strip of places above a side's tabs: one icon button per place (the
// home folder, every drive volume, the service browser, the network places),
// at most one selected. A segment's key is its item's path key. Changes of
// the selected segment, by a click or programmatic, are reported through
// selectedSegmentChanged. Widgets on the GUI thread; the segment model may be
// read from any thread.
//
// When the disk manager reports a change of the mounted volumes, the bar
// reads the places again off the GUI thread, then on the GUI thread posts
// "DriveButtonRemoved" (object the bar, "context" the item) for each volume
// that went away, redraws its segments and keeps the selected place
// selected while it still exists, without the side reacting to it.
class MivDriveButtonBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 16;
    static constexpr int kSegmentWidth = 32;

    // While one is alive, the bars made on the GUI thread read the drive
    // volumes once between them instead of once each: a window's sides are
    // made in one go, and reading the volumes walks the system's block
    // devices. Nests; GUI thread only.
    class SharedVolumeReading
    {
    public:
        SharedVolumeReading();
        ~SharedVolumeReading();
        SharedVolumeReading(const SharedVolumeReading&) = delete;
        SharedVolumeReading& operator=(const SharedVolumeReading&) = delete;
    };

    explicit MivDriveButtonBar(QWidget* parent = nullptr);
    ~MivDriveButtonBar() override;

    // Refills the model in segment order: home, drive volumes (re-read), "BONJOUR", "NETWORK".
    void rebuild();
    // Makes one button per item of the model; the buttons follow the model only through this.
    void reload();

    int segmentCount() const;
    int selectedSegment() const;
    // Selects the segment (a negative index clears the selection); reported like a click.
    void setSelectedSegment(int segment);

    // The item of the segment; null outside the model.
    MivFileDataPtr fileDataContextAtIndex(int segment) const;
    // The segment whose key equals the key; -1 when none.
    int buttonForKey(const QString& key) const;
    // The segment a location key belongs to: a mounted share, "NETWORK" for a
    // remote address, else the longest segment key that holds the key, and a
    // segment key holds a key only at a path boundary. -1 when none.
    int bestButtonForKey(const QString& key) const;
    MivFileDataPtr driveContextForKey(const QString& key) const;
    // Selects the segment whose key equals the key, when there is one; from any thread (waits for the GUI thread).
    void selectSegmentWithContext(const QString& key);

    // Redraws one segment from its item (icon, tool tip).
    void configureDriveButtonSegment(int segment, const MivFileDataPtr& item);

    // While locked the side ignores changes of the selected segment.
    bool locked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

    // Closes every item and shuts the root items down.
    void close();

    // One entry per segment: its tool tip as title, its image, its item as
    // data; sorted by title, case-insensitively. Owned by the parent.
    QList<QAction*> drivesMenuData(QObject* parent) const;
    // The context menu of a segment, new on every call (the caller owns
    // it): "Unmount" for a removable volume, then for local places the
    // information, reveal and copy commands.
    QMenu* createContextMenuForData(const MivFileDataPtr& item, int segment);
    // Unmounts the volume at the URL off the GUI thread; a failure is shown.
    void unmount(const QUrl& volumeURL);
    // The mounted volumes changed: reads the places again (see above).
    void mediaMounted();

    QList<MivFileDataPtr> buttonsData() const;

    // Whether the segment key holds the location key at a path boundary.
    static bool keyHoldsKey(const QString& segmentKey, const QString& key);

signals:
    void selectedSegmentChanged(int segment);
    // A rebuild after a mount change has been applied.
    void segmentsRebuilt();

private:
    // The places in segment order, with the drive volumes given; any thread.
    static QList<MivFileDataPtr> collectItems(const QList<MivFileDataPtr>& volumes);
    void applyRebuilt(const QList<MivFileDataPtr>& items);
    void updateSorted() MIV_REQUIRES(m_mutex);
    int segmentOfItemLocked(const MivFileDataPtr& item) const MIV_REQUIRES(m_mutex);
    int buttonForKeyLocked(const QString& key) const MIV_REQUIRES(m_mutex);

    mutable plat::Mutex m_mutex;
    QList<MivFileDataPtr> m_buttonsData MIV_GUARDED_BY(m_mutex);
    // The same items, longest key first.
    QList<MivFileDataPtr> m_sortedButtonsData MIV_GUARDED_BY(m_mutex);
    bool m_locked = false;

    QButtonGroup* m_group = nullptr;
    QHBoxLayout* m_layout = nullptr;
    QList<QToolButton*> m_buttons;
    plat::NotificationToken m_mountObserver;
    bool m_rebuilding = false;
    bool m_rebuildAgain = false;
};
