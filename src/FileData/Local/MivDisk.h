#pragma once

#include "platform/Mutex.h"

#include <QList>
#include <QString>

#include <memory>

class MivDisk;
using MivDiskPtr = std::shared_ptr<MivDisk>;

// What the system tells about one block device: its sysfs entry, udev's
// properties and the mount table, gathered in one read.
struct MivDiskDescription
{
    QString diskID;       // "sdb", "sdb1", "loop0"
    QString parentID;     // the whole disk of a partition; empty for a whole disk
    bool whole = true;
    bool mountable = false;
    bool ejectable = false;
    QString volumeName;
    QString vendor;
    QString model;
    QString volumePath;   // mount point; empty while unmounted
    QString volumeKind;   // "ext4", "vfat", "crypto_LUKS", …
    QString volumeUsage;  // udev's "filesystem", "crypto", …
    QString volumeUUID;
    QString diskImage;    // the backing file of a loop device

    bool operator==(const MivDiskDescription&) const = default;
};

// One node of the disk tree: a whole disk holding its partitions. Changed
// only on the main thread; its fields are read under its own lock, so other
// threads may read a node they were handed.
class MivDisk
{
public:
    explicit MivDisk(QString diskID) : m_diskID(std::move(diskID)) {}

    const QString& diskID() const { return m_diskID; }
    MivDiskPtr parent() const
    {
        plat::MutexLock lock(m_mutex);
        return m_parent.lock();
    }
    QList<MivDiskPtr> children() const;
    // What the system told, as one consistent copy: for a reader that asks
    // several of the questions below at once.
    MivDiskDescription description() const;

    QString name() const;
    QString deviceName() const;
    QString volumePath() const;
    bool mountable() const;
    bool ejectable() const;
    bool whole() const;
    bool isDiskImage() const;
    QString diskImage() const;
    QString volumeKind() const;
    bool encrypted() const;
    QString volumeUUID() const;

    bool mounted() const { return !volumePath().isEmpty(); }
    bool isStartupDisk() const { return volumePath() == QLatin1String("/"); }
    bool containsStartupDisk() const;
    // "/dev/<diskID>"
    QString devicePath() const { return QStringLiteral("/dev/") + m_diskID; }

private:
    friend class MivDiskManager;

    void update(const MivDiskDescription& description);
    void setParent(const MivDiskPtr& parent)
    {
        plat::MutexLock lock(m_mutex);
        m_parent = parent;
    }
    void appendChild(MivDiskPtr child);
    bool removeChild(const QString& diskID);

    const QString m_diskID;
    mutable plat::Mutex m_mutex;
    std::weak_ptr<MivDisk> m_parent MIV_GUARDED_BY(m_mutex);
    QList<MivDiskPtr> m_children MIV_GUARDED_BY(m_mutex);
    MivDiskDescription m_description MIV_GUARDED_BY(m_mutex);
    QString m_deviceName MIV_GUARDED_BY(m_mutex);
    bool m_isDiskImage MIV_GUARDED_BY(m_mutex) = false;
};
