#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Mutex.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <memory>

class SourceListItem;
using SourceListItemPtr = std::shared_ptr<SourceListItem>;

// A row of the sidebar: a group header or a place. Items are equal when
// their identifiers are, so an item of a rebuilt group stands for the same
// place as before (reselection, lookups). The children are read and
// replaced under the item's lock, because the folder matching reads them on
// a worker while a rebuild replaces them; every other field is set while
// the item is built, before it is published.
class SourceListItem
{
public:
    static constexpr qsizetype kNotFound = -1;

    static SourceListItemPtr itemWithTitle(const QString& title, const QString& identifier, const QString& iconName = {});

    // A copy: callers never walk the live list.
    QList<SourceListItemPtr> children() const MIV_EXCLUDES(m_mutex);
    void updateChildren(const QList<SourceListItemPtr>& children) MIV_EXCLUDES(m_mutex);
    bool hasChildren() const MIV_EXCLUDES(m_mutex);
    qsizetype childCount() const MIV_EXCLUDES(m_mutex);
    // The first child equal to the item; kNotFound for none.
    qsizetype indexOfChild(const SourceListItemPtr& item) const MIV_EXCLUDES(m_mutex);
    SourceListItemPtr childAtIndex(qsizetype index) const MIV_EXCLUDES(m_mutex);
    // The child equal to the item, looked up and fetched under one hold.
    SourceListItemPtr findChildFor(const SourceListItemPtr& item) const MIV_EXCLUDES(m_mutex);

    bool isEqual(const SourceListItem& other) const { return this == &other || m_identifier == other.m_identifier; }

    // What a drag that starts in the sidebar writes of the item, and the
    // item read back from it: the identifier alone.
    QString clipboardString() const { return m_identifier; }
    static SourceListItemPtr fromClipboardString(const QString& text);

    bool hasIcon() const { return !iconName.isEmpty(); }
    bool hasBadge() const { return badgeValue != -1; }

    // Set on the GUI thread as the user opens and closes the group, read by
    // the folder matching on the sidebar's queue.
    std::atomic<bool> expanded{false};
    bool group = false;
    QString title;
    // The icon's theme name: items are built off the GUI thread, where no
    // icon may be made; the view turns names into icons.
    QString iconName;
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    // The eject symbol of removable volumes, or none.
    bool hasBadgeIcon = false;
    // A count badge; -1, none, for every sidebar row.
    qint64 badgeValue = -1;
    QUrl url;
    // The file item of a place, or none.
    MivFileDataPtr object;
    // The type of the item's group (a group's own type); empty for none.
    QString entryType;
    // The position in a program-filled group (in a custom group: of its
    // stored entry).
    qsizetype listIndex = -1;
    // A place the program offers in an empty list of favourites: it is in
    // no list, so it is neither moved nor removed.
    bool suggested = false;

private:
    QString m_identifier;
    mutable plat::Mutex m_mutex;
    QList<SourceListItemPtr> m_children MIV_GUARDED_BY(m_mutex);
};
