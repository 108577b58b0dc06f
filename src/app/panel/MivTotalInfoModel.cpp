/*
 * Keeps the counts and sizes behind a panel's footer text, for the listed items and for the marked
 * ones. Counts live in m_counters and running sizes in m_sums; countersLocked() joins them into
 * one value. Both are read and changed under m_lock, and the text is made from such a joined copy,
 * so it never mixes two states.
 */
#include "app/panel/MivTotalInfoModel.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "app/settings/MivContext.h"

#include <QCoreApplication>

#include <algorithm>

void MivTotalInfoModel::clearSelection()
{
    plat::MutexLock lock(m_lock);
    m_counters.selectedFiles = 0;
    m_counters.selectedFolders = 0;
    m_sums.selectedFiles.clear();
    m_sums.selectedFolders.clear();
}

void MivTotalInfoModel::setListed(const Listed& listed)
{
    plat::MutexLock lock(m_lock);
    // The selection's counts and sums are left alone, so new listed totals do not by themselves
    // drop what is counted as marked.
    m_counters.files = listed.files;
    m_counters.folders = listed.folders;
    m_sums.files = listed.filesSize;
    m_sums.folders = listed.foldersSize;
}

void MivTotalInfoModel::clearFolderSizes()
{
    plat::MutexLock lock(m_lock);
    // Only the sizes start again from nothing; the folder counts stay.
    m_sums.folders.clear();
    m_sums.selectedFolders.clear();
}

void MivTotalInfoModel::clear()
{
    plat::MutexLock lock(m_lock);
    m_counters = Counters{};
    m_sums = Sums{};
}

qint64 MivTotalInfoModel::totalSize() const
{
    plat::MutexLock lock(m_lock);
    return countersLocked().totalSize();
}

qint64 MivTotalInfoModel::totalSelectedSize() const
{
    plat::MutexLock lock(m_lock);
    return countersLocked().totalSelectedSize();
}

void MivTotalInfoModel::updatedSize(qint64 size, bool isFolder, bool withSelection)
{
    // Sizes move here, counts do not. A marked folder that turns out to hold 500 adds 500 to both
    // the listed and the selected folder sums.
    plat::MutexLock lock(m_lock);
    (isFolder ? m_sums.folders : m_sums.files).add(size);
    if (withSelection)
        (isFolder ? m_sums.selectedFolders : m_sums.selectedFiles).add(size);
}

void MivTotalInfoModel::withdrawSize(qint64 size, bool isFolder, bool withSelection)
{
    // Undoes updatedSize(), so it needs the same size, kind and selection flag, or the sums drift.
    plat::MutexLock lock(m_lock);
    (isFolder ? m_sums.folders : m_sums.files).subtract(size);
    if (withSelection)
        (isFolder ? m_sums.selectedFolders : m_sums.selectedFiles).subtract(size);
}

void MivTotalInfoModel::updateSelectionSize(qint64 size, bool isFolder, bool isAdd)
{
    const qint32 d = isAdd ? 1 : -1;
    plat::MutexLock lock(m_lock);
    (isFolder ? m_counters.selectedFolders : m_counters.selectedFiles) += d;
    // Marking a file of 40 raises the count by 1 and the sum by 40. Unmarking has to pass the size
    // counted at marking to take out exactly that.
    plat::SizeTotal& sum = isFolder ? m_sums.selectedFolders : m_sums.selectedFiles;
    if (isAdd)
        sum.add(size);
    else
        sum.subtract(size);
}

void MivTotalInfoModel::adjustSelectionSize(qint64 delta, bool isFolder)
{
    plat::MutexLock lock(m_lock);
    plat::SizeTotal& sum = isFolder ? m_sums.selectedFolders : m_sums.selectedFiles;
    // The sign picks the call: a delta of -30 becomes subtract(30). The count stays, as the item
    // remains marked.
    if (delta >= 0)
        sum.add(delta);
    else
        sum.subtract(-delta);
}

void MivTotalInfoModel::setSelection(qint32 files, qint32 folders, const plat::SizeTotal& filesSize,
                                     const plat::SizeTotal& foldersSize)
{
    plat::MutexLock lock(m_lock);
    // Overwrites the marked totals whole instead of adding to them, so the caller passes figures
    // for the complete selection.
    m_counters.selectedFiles = files;
    m_counters.selectedFolders = folders;
    m_sums.selectedFiles = filesSize;
    m_sums.selectedFolders = foldersSize;
}

MivTotalInfoModel::Counters MivTotalInfoModel::counters() const
{
    plat::MutexLock lock(m_lock);
    return countersLocked();
}

MivTotalInfoModel::Counters MivTotalInfoModel::countersLocked() const
{
    // The caller must hold m_lock. The sizes are filled in on the copy alone; in m_counters itself
    // they are not kept current.
    Counters counters = m_counters;
    counters.filesSize = m_sums.files.value();
    counters.foldersSize = m_sums.folders.value();
    counters.selectedFilesSize = m_sums.selectedFiles.value();
    counters.selectedFoldersSize = m_sums.selectedFolders.value();
    return counters;
}

QString MivTotalInfoModel::convertToString() const
{
    const auto settings = MivContext::context();
    // counters() has released the lock by the time the formatting starts, so none of that work
    // holds up an update.
    return convertToString(counters(), settings->sizeDisplayFormat(), settings->dirCountInFooter());
}

QString MivTotalInfoModel::convertToString(const Counters& c, qint64 sizeFormat, bool withFolders)
{
    // Marked figures come before the listed ones: with 2 of 10 files and 1 of 3 folders marked,
    // the two sizes are followed by " in 2 / 10 file(s) 1 / 3 folder(s)" when untranslated.
    QString text = MivFileSizeFormatter::convertSize(c.totalSelectedSize(), sizeFormat);
    text += QStringLiteral(" / ");
    text += MivFileSizeFormatter::convertSize(c.totalSize(), sizeFormat);
    text += QCoreApplication::translate("MivTotalInfoModel", " in ");
    text += QCoreApplication::translate("MivTotalInfoModel", "%1 / %2 file(s)").arg(c.selectedFiles).arg(c.files);
    if (withFolders) {
        text += QCoreApplication::translate("MivTotalInfoModel", " %1 / %2 folder(s)")
                    .arg(c.selectedFolders)
                    .arg(c.folders);
    }
    return text;
}
