/*
 * Holds the latest description of one block device and its child nodes, and answers questions
 * about them under the node's own mutex. update() replaces the description as a whole, together
 * with the name derived from it. The getters return copies, so two calls in a row may see
 * different updates.
 */
#include "FileData/Local/MivDisk.h"

#include <QFileInfo>

#include <algorithm>

QList<MivDiskPtr> MivDisk::children() const
{
    plat::MutexLock lock(m_mutex);
    return m_children;
}

MivDiskDescription MivDisk::description() const
{
    plat::MutexLock lock(m_mutex);
    return m_description;
}

QString MivDisk::name() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeName;
}

QString MivDisk::deviceName() const
{
    plat::MutexLock lock(m_mutex);
    return m_deviceName;
}

QString MivDisk::volumePath() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumePath;
}

bool MivDisk::mountable() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.mountable;
}

bool MivDisk::ejectable() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.ejectable;
}

bool MivDisk::whole() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.whole;
}

bool MivDisk::isDiskImage() const
{
    plat::MutexLock lock(m_mutex);
    return m_isDiskImage;
}

QString MivDisk::diskImage() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.diskImage;
}

QString MivDisk::volumeKind() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeKind;
}

bool MivDisk::encrypted() const
{
    plat::MutexLock lock(m_mutex);
    // Matches part of the usage text in either case, so "crypto" counts.
    return m_description.volumeUsage.contains(QLatin1String("crypt"), Qt::CaseInsensitive);
}

QString MivDisk::volumeUUID() const
{
    plat::MutexLock lock(m_mutex);
    return m_description.volumeUUID;
}

bool MivDisk::containsStartupDisk() const
{
    // Works on a copy of the list, so this node's lock is not held while each child takes its own.
    // Only direct children are asked, and no children gives false.
    const QList<MivDiskPtr> list = children();
    return std::any_of(list.cbegin(), list.cend(), [](const MivDiskPtr& child) { return child->isStartupDisk(); });
}

void MivDisk::update(const MivDiskDescription& description)
{
    const QString vendor = description.vendor.trimmed();
    const QString model = description.model.trimmed();
    QString deviceName = vendor.isEmpty() ? model : vendor + QLatin1Char(' ') + model;
    const bool isImage = !description.diskImage.isEmpty();
    // A whole disk backed by "/tmp/a.iso" is called "a.iso"; a partition inside it keeps the
    // vendor and model name.
    if (isImage && description.whole)
        deviceName = QFileInfo(description.diskImage).fileName();
    plat::MutexLock lock(m_mutex);
    m_description = description;
    m_deviceName = deviceName;
    // Once an image, always an image: the node keeps what it was made from.
    m_isDiskImage = m_isDiskImage || isImage;
}

// Does not look for duplicates or set the child's parent; setParent() is a separate call.
void MivDisk::appendChild(MivDiskPtr child)
{
    plat::MutexLock lock(m_mutex);
    m_children.append(std::move(child));
}

bool MivDisk::removeChild(const QString& diskID)
{
    plat::MutexLock lock(m_mutex);
    for (qsizetype i = m_children.size() - 1; i >= 0; --i) {
        // The child's lock is not needed, since its ID is const. Only the last match is removed,
        // and the node lives on while others hold it.
        if (m_children[i]->diskID() == diskID) {
            m_children.removeAt(i);
            return true;
        }
    }
    return false;
}
