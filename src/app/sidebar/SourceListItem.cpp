/*
 * Builds sidebar items and gives locked access to their children, matching them by identifier
 * through isEqual(). Each call takes the lock for itself, so two calls in a row may see different
 * lists.
 */
#include "app/sidebar/SourceListItem.h"

SourceListItemPtr SourceListItem::itemWithTitle(const QString& title, const QString& identifier, const QString& iconName)
{
    auto item = std::make_shared<SourceListItem>();
    item->title = title;
    item->m_identifier = identifier;
    item->iconName = iconName;
    return item;
}

QList<SourceListItemPtr> SourceListItem::children() const
{
    plat::MutexLock lock(m_mutex);
    return m_children;
}

void SourceListItem::updateChildren(const QList<SourceListItemPtr>& children)
{
    plat::MutexLock lock(m_mutex);
    m_children = children;
}

bool SourceListItem::hasChildren() const
{
    plat::MutexLock lock(m_mutex);
    return !m_children.isEmpty();
}

qsizetype SourceListItem::childCount() const
{
    plat::MutexLock lock(m_mutex);
    return m_children.size();
}

qsizetype SourceListItem::indexOfChild(const SourceListItemPtr& item) const
{
    if (!item)
        return kNotFound;
    plat::MutexLock lock(m_mutex);
    for (qsizetype index = 0; index < m_children.size(); ++index) {
        // isEqual() takes no lock, so it can be called while this one is held.
        if (m_children.at(index)->isEqual(*item))
            return index;
    }
    return kNotFound;
}

SourceListItemPtr SourceListItem::childAtIndex(qsizetype index) const
{
    plat::MutexLock lock(m_mutex);
    // An index from an earlier indexOfChild() may be out of range by now if the children were
    // replaced in between; that gives null.
    if (index < 0 || index >= m_children.size())
        return nullptr;
    return m_children.at(index);
}

SourceListItemPtr SourceListItem::findChildFor(const SourceListItemPtr& item) const
{
    if (!item)
        return nullptr;
    plat::MutexLock lock(m_mutex);
    for (const SourceListItemPtr& child : m_children) {
        if (child->isEqual(*item))
            return child;
    }
    return nullptr;
}

// The result has no title, URL or type, but it equals the real item, which is enough to look that
// one up.
SourceListItemPtr SourceListItem::fromClipboardString(const QString& text) { return itemWithTitle(QString(), text); }
