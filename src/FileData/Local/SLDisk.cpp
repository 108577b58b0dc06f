/*
 * Keeps one disk node's state readable from several threads. update replaces the whole description
 * under the node's lock, and the getters return copies taken under the same lock. Two getter calls
 * may therefore straddle an update; a caller needing fields that belong together takes
 * description() once.
 */
#include "FileData/Local/SLDisk.h"

#include <QFileInfo>

#include <algorithm>

QList<SLDiskPtr> SLDisk::children() const
{
    plat::MutexLock lock(m_mutex);
    return m_children;
}

SLDiskDescription SLDisk::description() const
{
    plat::MutexLock lock(m_mutex);
    return m_description;
}

QString SLDisk::name() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeName;
}

QString SLDisk::deviceName() const
{
    plat::MutexLock lock(m_mutex);
    return m_deviceName;
}

QString SLDisk::volumePath() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumePath;
}

bool SLDisk::mountable() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.mountable;
}

bool SLDisk::ejectable() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.ejectable;
}

bool SLDisk::whole() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.whole;
}

bool SLDisk::isDiskImage() const
{
    plat::MutexLock lock(m_mutex);
    return m_isDiskImage;
}

QString SLDisk::diskImage() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.diskImage;
}

QString SLDisk::volumeKind() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeKind;
}

bool SLDisk::encrypted() const
{
    plat::MutexLock lock(m_mutex);
    // Matches by substring, so udev's "crypto" counts as encrypted.
    return m_description.volumeUsage.contains(QLatin1String("crypt"), Qt::CaseInsensitive);
}

QString SLDisk::volumeUUID() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeUUID;
}

bool SLDisk::containsStartupDisk() const
{
    // Works on a copy of the list, so this node's lock is not held while each child takes its own.
    const QList<SLDiskPtr> list = children();
    return std::any_of(list.cbegin(), list.cend(), [](const SLDiskPtr& child) { return child->isStartupDisk(); });
}

void SLDisk::update(const SLDiskDescription& description)
{
    const QString vendor = description.vendor.trimmed();
    const QString model = description.model.trimmed();
    QString deviceName = vendor.isEmpty() ? model : vendor + QLatin1Char(' ') + model;
    const bool isImage = !description.diskImage.isEmpty();
    // Only the whole disk of an image is named after its file: "/tmp/a.iso" gives "a.iso". Its
    // partitions keep the vendor and model name.
    if (isImage && description.whole)
        deviceName = QFileInfo(description.diskImage).fileName();
    // The names are worked out before locking, which keeps readers waiting only for the
    // assignments.
    plat::MutexLock lock(m_mutex);
    m_description = description;
    m_deviceName = deviceName;
    // Once an image, always an image: the node keeps what it was made from.
    m_isDiskImage = m_isDiskImage || isImage;
}

void SLDisk::appendChild(SLDiskPtr child)
{
    plat::MutexLock lock(m_mutex);
    m_children.append(std::move(child));
}

bool SLDisk::removeChild(const QString& diskID)
{
    plat::MutexLock lock(m_mutex);
    // Removes at most one entry, the last that matches. Returning right after removeAt means the
    // shifted indexes are never used.
    for (qsizetype i = m_children.size() - 1; i >= 0; --i) {
        if (m_children[i]->diskID() == diskID) {
            m_children.removeAt(i);
            return true;
        }
    }
    return false;
}
