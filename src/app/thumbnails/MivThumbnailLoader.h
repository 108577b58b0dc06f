#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace plat {
class SerialQueue;
} // namespace plat

// The thumbnails of one thumbnail view. Only what is drawn asks: a missing
// picture is wanted, made on a worker through the shared preview cache and
// handed back to the GUI thread, which keeps the finished pictures of the
// recent viewports. Scrolling drops the wishes of the viewport left behind,
// so a fast scroll through thousands of images makes only what stops on
// screen. GUI thread, but for the worker's making.
class MivThumbnailLoader : public QObject
{
    Q_OBJECT

public:
    // Makes the picture of a local file at most the size; null when the
    // file has none (not an image, unreadable). Any thread.
    using Maker = std::function<QImage(const MivFileDataPtr& item, QSize size)>;

    explicit MivThumbnailLoader(QObject* parent = nullptr);
    ~MivThumbnailLoader() override;

    // The finished picture, or null while it is being made or when the item
    // has none. A miss for a local file that is no folder wants it made.
    // found tells whether the answer is final (a picture, or known to have none).
    QImage thumbnailFor(const MivFileDataPtr& item, QSize size, bool* found = nullptr);
    // The viewport moved: what was wanted and not started yet is dropped.
    void dropWishes();
    // Everything known is forgotten (a new zoom, a new listing).
    void clear();

    // Pictures made for this loader so far (the benchmark's count).
    int madeCount() const { return m_made; }
    bool idle() const { return m_running == 0 && m_wanted.isEmpty(); }

    static Maker defaultMaker();
    void setMaker(Maker maker) { m_maker = std::move(maker); }

signals:
    // GUI thread: the picture of this path key arrived.
    void thumbnailReady(const QString& pathKey);

private:
    struct Wish
    {
        QString key;
        MivFileDataPtr item;
        QSize size;
    };
    static QString keyFor(const MivFileDataPtr& item, QSize size);
    void startNext();

    Maker m_maker;
    std::shared_ptr<plat::SerialQueue> m_queue;
    // A null image stands for "has no picture".
    QCache<QString, QImage> m_done;
    QList<Wish> m_wanted;
    QSet<QString> m_wantedKeys;
    QSet<QString> m_runningKeys;
    int m_running = 0;
    int m_made = 0;
    quint64 m_generation = 0;
};
