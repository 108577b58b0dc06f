#pragma once

#include "platform/Mutex.h"

#include <QHash>
#include <QString>

#include <sys/types.h>

// The local files an operation wrote for entries whose bytes an archive's
// hard links share, by the key of those bytes: a later entry of the same
// bytes is made a second name of the file written, as the archive and its
// plug-in's unpacking keep them, rather than a second copy.
//
// Only a file the operation itself wrote and that is still the file it
// wrote (the same device and inode, a regular file) gets a second name;
// whatever else stands at its path now, or a file on another file system,
// is not linked to, and the bytes are copied instead. The new name is made
// beside the target under a temporary name, checked, and renamed over the
// target, so nothing is written through what the target path holds.
class MivHardLinkedCopies
{
public:
    // Notes the file now at path (local) as the one written for key.
    void wrote(const QString& key, const QString& path);
    // Makes target a hard link to the file written for key: false, with
    // nothing changed, when there is none or it cannot be linked.
    bool linkTo(const QString& key, const QString& target) const;

private:
    struct Written
    {
        QString path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    mutable plat::Mutex m_mutex;
    QHash<QString, Written> m_written MIV_GUARDED_BY(m_mutex);
};
