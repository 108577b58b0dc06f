#pragma once

#include "platform/Mutex.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <list>

// The previews of files, made once per content: an entry is keyed by the
// item's path key and size and holds the modification date it was made
// for, so a changed file is previewed again and an unchanged one never.
// Thread-safe; making a preview runs outside the lock. The thumbnails of the
// panels reuse it.
class MivPreviewCache
{
public:
    using Maker = std::function<QImage()>;

    static MivPreviewCache& shared();
    explicit MivPreviewCache(int capacity = 64);

    // The cached preview when the date matches, else the maker's, kept.
    QImage previewFor(const QString& pathKey, const QDateTime& modificationDate, QSize size, const Maker& make);
    // Previews made so far (for tests and the benchmark).
    int madeCount() const { return m_made.load(); }
    void clear();

private:
    struct Entry
    {
        QDateTime modificationDate;
        QImage image;
    };
    static QString keyFor(const QString& pathKey, QSize size);

    const int m_capacity;
    mutable plat::Mutex m_lock;
    QHash<QString, Entry> m_entries MIV_GUARDED_BY(m_lock);
    // Keys, oldest use first.
    std::list<QString> m_order MIV_GUARDED_BY(m_lock);
    std::atomic<int> m_made{0};
};
