#pragma once

#include "platform/Mutex.h"
#include "platform/SizeTotal.h"

#include <QString>

#include <QtGlobal>

// The footer counters of one panel: how much is marked out of how much is
// listed. Written from the panel's populate queue and the GUI thread, so one
// small lock guards every counter; each operation holds it only for its
// arithmetic.
class MivTotalInfoModel
{
public:
    struct Counters
    {
        qint32 files = 0;
        qint32 folders = 0;
        qint32 selectedFiles = 0;
        qint32 selectedFolders = 0;
        qint64 filesSize = 0;
        qint64 foldersSize = 0;
        qint64 selectedFilesSize = 0;
        qint64 selectedFoldersSize = 0;

        // Sizes saturate: a server may list files of the largest size.
        qint64 totalSize() const { return plat::addSizes(filesSize, foldersSize); }
        qint64 totalSelectedSize() const { return plat::addSizes(selectedFilesSize, selectedFoldersSize); }
        bool operator==(const Counters&) const = default;
    };

    // The listed counters of a whole listing, counted without the lock and
    // stored in one step (setListed): taking the lock for each of 100,000
    // rows was most of a listing's count.
    struct Listed
    {
        qint32 files = 0;
        qint32 folders = 0;
        plat::SizeTotal filesSize;
        plat::SizeTotal foldersSize;

        // Counts one listed item and adds its size (sizes below 0 are
        // markers and add nothing).
        void count(qint64 size, bool isFolder)
        {
            if (isFolder) {
                ++folders;
                foldersSize.add(size);
            } else {
                ++files;
                filesSize.add(size);
            }
        }
    };

    void clearSelection();
    // Replaces the listed counters, leaving the marked ones.
    void setListed(const Listed& listed);
    void clearFolderSizes();
    void clear();

    qint64 totalSize() const;
    qint64 totalSelectedSize() const;

    // Adds a size without counting (a folder's size that arrived later);
    // marked sizes grow too when the item is marked. Sizes below 0 are markers
    // and add nothing.
    void updatedSize(qint64 size, bool isFolder, bool withSelection);
    // Takes a size added before out of the sums again (a folder about to be
    // calculated anew), from the marked sum too when the item is marked.
    void withdrawSize(qint64 size, bool isFolder, bool withSelection);
    void updateSelectionSize(qint64 size, bool isFolder, bool isAdd);
    // A marked item's counted size changed by delta (without a change of count).
    void adjustSelectionSize(qint64 delta, bool isFolder);
    // The marked counters all at once (a whole new set of marks).
    void setSelection(qint32 files, qint32 folders, const plat::SizeTotal& filesSize,
                      const plat::SizeTotal& foldersSize);

    // One consistent copy of every counter.
    Counters counters() const;

    // The footer text, in the size format and with the folder count as the
    // settings say.
    QString convertToString() const;
    static QString convertToString(const Counters& counters, qint64 sizeFormat, bool withFolders);

private:
    // The exact sums behind the four sizes of Counters, which read them
    // saturated: unmarking a huge file after the sum saturated gives the
    // right smaller sum back.
    struct Sums
    {
        plat::SizeTotal files;
        plat::SizeTotal folders;
        plat::SizeTotal selectedFiles;
        plat::SizeTotal selectedFolders;
    };

    Counters countersLocked() const MIV_REQUIRES(m_lock);

    mutable plat::Mutex m_lock;
    Counters m_counters MIV_GUARDED_BY(m_lock);
    Sums m_sums MIV_GUARDED_BY(m_lock);
};
