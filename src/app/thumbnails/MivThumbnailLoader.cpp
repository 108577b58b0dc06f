#include "app/thumbnails/MivThumbnailLoader.h"

#include "FileData/IMivUrlFile.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "app/inspector/MivPreviewCache.h"
#include "app/views/MivImageRendering.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Qos.h"

#include <QMimeDatabase>

#include <QPointer>
#include <algorithm>

namespace {

// Pictures being made at once: enough to fill a viewport quickly, few
// enough that a scroll's stale wishes never queue up behind them.
constexpr int kMaxRunning = 4;
// Finished pictures kept, in KiB of pixels: several viewports of the
// smallest pictures, a few of the largest.
constexpr int kKeptKiB = 64 * 1024;

} // namespace

MivThumbnailLoader::MivThumbnailLoader(QObject* parent)
    : QObject(parent)
    , m_maker(defaultMaker())
    , m_done(kKeptKiB)
{
}

MivThumbnailLoader::~MivThumbnailLoader() = default;

MivThumbnailLoader::Maker MivThumbnailLoader::defaultMaker()
{
    return [](const MivFileDataPtr& item, QSize size) -> QImage {
        const auto* urlItem = dynamic_cast<const IMivUrlFile*>(item.get());
        if (!urlItem)
            return QImage();
        // Only files named as images are decoded: anything else keeps its
        // type icon, which the view draws without a worker.
        static const QMimeDatabase mimes;
        if (!mimes.mimeTypeForFile(item->name(), QMimeDatabase::MatchExtension)
                 .name()
                 .startsWith(QLatin1String("image/")))
            return QImage();
        const QUrl url = urlItem->fileURL();
        return MivPreviewCache::shared().previewFor(item->pathKey(), item->modificationDate(), size, [&] {
            return MivImageRendering::imageWithPreviewOfFileAtURL(url, size, false);
        });
    };
}

QString MivThumbnailLoader::keyFor(const MivFileDataPtr& item, QSize size)
{
    // The date is part of the key: a changed file is drawn anew.
    return QStringLiteral("%1x%2@%3:")
               .arg(size.width())
               .arg(size.height())
               .arg(item->modificationDate().toSecsSinceEpoch())
           + item->pathKey();
}

QImage MivThumbnailLoader::thumbnailFor(const MivFileDataPtr& item, QSize size, bool* found)
{
    if (found)
        *found = true;
    if (!item || item->isUpFolderData() || item->isFolder() || !item->isLocalFile())
        return QImage();
    const QString key = keyFor(item, size);
    if (const QImage* done = m_done.object(key))
        return *done;
    if (found)
        *found = false;
    if (!m_wantedKeys.contains(key) && !m_runningKeys.contains(key)) {
        m_wanted.append(Wish{key, item, size});
        m_wantedKeys.insert(key);
        startNext();
    }
    return QImage();
}

void MivThumbnailLoader::dropWishes()
{
    m_wanted.clear();
    m_wantedKeys.clear();
}

void MivThumbnailLoader::clear()
{
    dropWishes();
    m_done.clear();
    // What is being made now belongs to what was forgotten.
    ++m_generation;
    m_runningKeys.clear();
}

void MivThumbnailLoader::startNext()
{
    while (m_running < kMaxRunning && !m_wanted.isEmpty()) {
        // The newest wish first: it belongs to the viewport on screen now.
        Wish wish = m_wanted.takeLast();
        m_wantedKeys.remove(wish.key);
        m_runningKeys.insert(wish.key);
        ++m_running;
        QPointer<MivThumbnailLoader> self(this);
        plat::ConcurrentQueue::global(plat::Qos::UserInitiated)
            ->async([self, wish, maker = m_maker, generation = m_generation] {
                QImage image;
                try {
                    image = maker(wish.item, wish.size);
                } catch (const std::exception& failure) {
                    MIV_LOG_WARN(QStringLiteral("No thumbnail for %1: %2")
                                     .arg(wish.item->pathKey(), QString::fromLocal8Bit(failure.what())));
                }
                MivExec::runAsyncOnMainThread(
                    [self, key = wish.key, pathKey = wish.item->pathKey(), image, generation] {
                        if (!self)
                            return;
                        --self->m_running;
                        if (generation == self->m_generation) {
                            self->m_runningKeys.remove(key);
                            const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes() / 1024);
                            self->m_done.insert(key, new QImage(image), cost);
                            ++self->m_made;
                            emit self->thumbnailReady(pathKey);
                        }
                        self->startNext();
                    });
            });
    }
}
