#include "FileData/MivIconLoader.h"

#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "platform/BoundedQueue.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <QHash>

#include <exception>
#include <vector>

namespace {

// Reading a file's first 16 KiB is quick; a few at once keep a slow disk
// from holding up the rest of the rows.
constexpr int kConcurrentLoads = 4;

struct LoaderState
{
    plat::Mutex mutex;
    QHash<const MivFileData*, std::vector<std::function<void()>>> waiting MIV_GUARDED_BY(mutex);
    plat::BoundedQueuePtr queue =
        plat::BoundedQueue::create(QStringLiteral("com.quorvex.icon-load-queue"), kConcurrentLoads, plat::Qos::UserInitiated);
};

LoaderState& state()
{
    static plat::NoDestructor<LoaderState> loader;
    return *loader;
}

void load(const MivFileDataPtr& item)
{
    try {
        item->lazyLoadIcon();
    } catch (const std::exception& error) {
        MIV_LOG_ERROR(QStringLiteral("Cannot load the icon of %1: %2").arg(item->pathKey(), QString::fromUtf8(error.what())));
    } catch (...) {
        MIV_LOG_ERROR(QStringLiteral("Cannot load the icon of %1").arg(item->pathKey()));
    }
    std::vector<std::function<void()>> done;
    {
        LoaderState& loader = state();
        plat::MutexLock lock(loader.mutex);
        done = loader.waiting.take(item.get());
    }
    const MivIconDescriptorPtr icon = item->icon();
    if (!icon || icon == MivFileUtils::notLoadedImage() || done.empty())
        return;
    MivExec::runOnMainThreadAsync([done = std::move(done)] {
        for (const auto& block : done) {
            if (block)
                block();
        }
    });
}

} // namespace

void MivIconLoader::loadIcon(const MivFileDataPtr& item, std::function<void()> done)
{
    if (!item)
        return;
    LoaderState& loader = state();
    {
        plat::MutexLock lock(loader.mutex);
        const auto found = loader.waiting.find(item.get());
        if (found != loader.waiting.end()) {
            found->push_back(std::move(done));
            return;
        }
        loader.waiting[item.get()].push_back(std::move(done));
    }
    // The job holds the item, so its address stays its own until the entry
    // above is taken out.
    loader.queue->async([item] { load(item); });
}
