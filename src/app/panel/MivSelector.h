#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Mutex.h"
#include "platform/SizeTotal.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The marks of one panel: the items the user marked for an operation, in
// marking order, found by path key. Apart from the list model's highlight.
// Read from the panel's queues and the GUI thread; one lock guards it all.
class MivSelector
{
public:
    // What the marked totals count for one mark: its size (0 for an unknown
    // one) and whether it is a folder, as the item was when it was marked.
    // A mark leaves the totals with exactly what it brought, so a size that
    // changed under a mark never takes more out than was put in.
    struct Counted
    {
        qint64 size = 0;
        bool folder = false;
    };

    // A whole set of marks, made on any thread (the path keys of many items
    // and their table take a while) and then put in place at once.
    struct Marks
    {
        QStringList keys; // in marking order
        QList<MivFileDataPtr> items;
        QHash<QString, MivFileDataPtr> byKey;
        QHash<QString, Counted> counted;
        unsigned folderCount = 0;
        // What the footer counts of them.
        qint32 files = 0;
        plat::SizeTotal filesSize;
        plat::SizeTotal foldersSize;
    };

    // Everything but null, the ".." row and network-neighbourhood entries.
    static bool isSelectable(const MivFileDataPtr& item);

    // The new mark's counted size and kind; none when the item was marked
    // already or cannot be.
    std::optional<Counted> mark(const MivFileDataPtr& item);
    // What the mark of the item's key counted; none when the key was not
    // marked. The item stored at marking time leaves the list, and the
    // snapshot of a listing in flight.
    std::optional<Counted> unmark(const MivFileDataPtr& item);
    // The mark of the item's key counts the item's size now: the change of
    // its counted size (with its kind); none when the key is not marked.
    std::optional<Counted> recount(const MivFileDataPtr& item);

    // The marks that marking the items one by one on empty marks would
    // leave (items that cannot be marked and repeated keys left out). Any
    // thread.
    static Marks marksFor(const QList<MivFileDataPtr>& items);
    // Puts the marks in place of the present ones and answers those; the
    // caller may let them go on another thread.
    Marks replaceMarks(Marks marks);

    // True when the item was newly marked.
    bool addToSelection(const MivFileDataPtr& item) { return mark(item).has_value(); }
    // True when the item's key was marked.
    bool removeFromSelection(const MivFileDataPtr& item) { return unmark(item).has_value(); }
    bool isSelectionExist() const;
    bool isSelectedKey(const QString& pathKey) const;
    bool isSelected(const MivFileDataPtr& item) const;
    bool hasFolderSelected() const;
    void clearSelection();

    QList<MivFileDataPtr> resolveSelection() const;
    QSet<QString> resolveSelectionPk() const;

    // Before a re-listing of the same folder: the marked items are kept
    // aside. Afterwards every kept item that still exists and was not
    // unmarked meanwhile is handed to the block in marking order, and the
    // snapshot goes.
    void storeSnapshot();
    // Keeps the marks as the snapshot unless one is stored already: a
    // listing whose snapshot an earlier listing's restore took restores the
    // marks that restore put back.
    void storeSnapshotIfNone();
    void restoreSnapshot(const std::function<void(const MivFileDataPtr&)>& block);
    bool hasSnapshot() const;

    QStringList selection() const;
    QList<MivFileDataPtr> selectedDataFiles() const;
    unsigned selectedFolderCount() const;
    void setSelectedFolderCount(unsigned count);

private:
    mutable plat::Mutex m_lock;
    Marks m_marks MIV_GUARDED_BY(m_lock); // its footer counts unused here
    std::optional<QList<MivFileDataPtr>> m_snapshot MIV_GUARDED_BY(m_lock);
    // The keys unmarked since the snapshot was stored: not restored.
    QSet<QString> m_unmarkedSinceSnapshot MIV_GUARDED_BY(m_lock);
};
