#pragma once

#include "platform/Mutex.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <memory>
#include <utility>

// The mutable dictionary shared by both sides of one copy (and handed to a
// reader's item as its transfer context). Back-ends keep what must outlive a
// single transfer in it, such as descriptors that carry locks. Each access
// takes the context's lock; take() reads and removes a key in one step.
class MivCopyContext
{
public:
    static std::shared_ptr<MivCopyContext> create() { return std::make_shared<MivCopyContext>(); }

    QVariant value(const QString& key) const
    {
        plat::MutexLock lock(m_mutex);
        return m_values.value(key);
    }
    void setValue(const QString& key, const QVariant& value)
    {
        plat::MutexLock lock(m_mutex);
        m_values.insert(key, value);
    }
    void remove(const QString& key)
    {
        plat::MutexLock lock(m_mutex);
        m_values.remove(key);
    }
    // The value of the key (invalid when none), removed.
    QVariant take(const QString& key)
    {
        plat::MutexLock lock(m_mutex);
        return m_values.take(key);
    }
    QVariantMap values() const
    {
        plat::MutexLock lock(m_mutex);
        return m_values;
    }

    // Objects a back-end keeps for the whole copy (an open folder, say):
    // owned by the context, so they go with it, or when replaced.
    std::shared_ptr<void> object(const QString& key) const
    {
        plat::MutexLock lock(m_mutex);
        const auto found = m_objects.find(key);
        return found == m_objects.end() ? nullptr : found->second;
    }
    void setObject(const QString& key, std::shared_ptr<void> object)
    {
        std::shared_ptr<void> replaced;
        plat::MutexLock lock(m_mutex);
        // Destroyed after the lock: its destructor may do anything.
        replaced = std::exchange(m_objects[key], std::move(object));
    }

private:
    mutable plat::Mutex m_mutex;
    QVariantMap m_values MIV_GUARDED_BY(m_mutex);
    std::map<QString, std::shared_ptr<void>> m_objects MIV_GUARDED_BY(m_mutex);
};
