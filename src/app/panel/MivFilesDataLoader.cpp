#include "app/panel/MivFilesDataLoader.h"

#include "FileData/IMivIconPlugin.h"

#include "FileData/MivLazyLoadData.h"

#include "FileData/MivFileData.h"
#include "FileData/MivListFilesParams.h"
#include "FileData/MivUpFolderData.h"
#include "app/panel/MivFilesRowCollector.h"
#include "app/panel/MivFilesViewController.h"
#include "app/panel/MivFlatStructureLoader.h"
#include "app/panel/MivSharedListing.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPluginsGeneration.h"
#include "platform/ParallelFor.h"

#include <typeinfo>

namespace {

// kFileErrorDomain 260 (no such file, on reading): a folder gone while it
// was listed is not worth an alert.
bool isSilentListingError(const plat::Error& error)
{
    return error.domain() == QLatin1String("MivFileErrorDomain") && error.code() == 260;
}

} // namespace

bool MivFilesDataLoader::shouldLoadObject(const MivFileDataPtr& item)
{
    return item && item->refreshed() && !item->loaded() && !item->processLoading();
}

MivLazyLoadDataPtr MivFilesDataLoader::updateDataForObject(const MivFileDataPtr& item, MivFilesViewController& panel)
{
    if (item->isUpFolderData()) {
        item->setLoaded(true);
        return nullptr;
    }
    return panel.lazyLoad(item);
}

MivLazyLoadDataPtr MivFilesDataLoader::doLazyLoadData(const MivFileDataPtr& item, MivFilesViewController& panel)
{
    return item ? updateDataForObject(item, panel) : nullptr;
}

void MivFilesDataLoader::lazyUpdateData(const MivFileDataPtr& item, qsizetype row, MivFilesViewController& panel)
{
    if (!shouldLoadObject(item))
        return;
    // Read before the icon's badge is worked out with the plug-ins of now.
    const quint64 pluginsGeneration = MivPluginsGeneration::current();
    MivLazyLoadDataPtr prepared;
    {
        // The mark goes even when the loading throws, so the row is
        // asked again when it is drawn next.
        struct LoadingMark
        {
            MivFileData& item;
            explicit LoadingMark(MivFileData& i) : item(i) { item.setProcessLoading(true); }
            ~LoadingMark() { item.setProcessLoading(false); }
        } mark(*item);
        prepared = doLazyLoadData(item, panel);
        const auto settings = MivContext::context();
        const auto rules = settings ? settings->attributeColorDefs() : std::nullopt;
        if (rules && !rules->isEmpty()) {
            item->setDefColor(QColor());
            item->calculateColor();
        }
        // Read here so that drawing the row finds them cached.
        item->tags();
        item->labelNumber();
    }
    // Handed over once the mark is gone: a result the panel drops because
    // the row shows another item by now lets the item be asked again at
    // once for its new row.
    panel.refreshLazyLoadData(item, prepared, row, pluginsGeneration);
}

MivFilesDataLoader::MivFilesDataLoader(MivFileDataPtr data, MivFileCallback callback)
    : m_data(std::move(data)), m_callback(std::move(callback))
{
}

void MivFilesDataLoader::cancel()
{
    if (isActive())
        setCancelled(true);
}

void MivFilesDataLoader::setCancelled(bool cancelled)
{
    m_cancelled.store(cancelled);
    if (!cancelled)
        return;
    if (const auto walk = m_flatLoader.load())
        walk->abort();
}

QList<MivFileDataPtr> MivFilesDataLoader::processFlatStructure(const QList<MivFileDataPtr>& array,
                                                               MivFilesViewController* panel,
                                                               const MivFileCallback& callback)
{
    auto walk = std::make_shared<MivFlatStructureLoader>(m_data, array, panel->showHidden(), callback);
    m_flatLoader.store(walk);
    // A cancel that came before the walk was stored has not aborted it.
    if (m_cancelled.load())
        walk->abort();
    return walk->resolveFlatStructure();
}

MivListFilesParams MivFilesDataLoader::loadElementsParamsForContext(MivFilesViewController* panel)
{
    MivListFilesParams params(panel->sortData(), panel->showHidden());
    params.setPanel(panel);
    params.setFlat(panel->flatStructure());
    return params;
}

std::optional<std::vector<MivFileDataPtr>> MivFilesDataLoader::loadFilesInContext(MivFilesViewController* panel,
                                                                                  std::optional<plat::Error>& errorToPresent)
{
    struct LoadingScope
    {
        std::atomic<bool>& flag;
        explicit LoadingScope(std::atomic<bool>& f) : flag(f) { flag.store(true); }
        ~LoadingScope() { flag.store(false); }
    } scope(m_loading);
    if (m_cancelled.load() || !panel)
        return std::nullopt;
    auto result = refreshContext(panel, errorToPresent);
    if (m_cancelled.load())
        return std::nullopt;
    return result;
}

void MivFilesDataLoader::handOut(const QList<MivFileDataPtr>& items) const
{
    constexpr std::size_t kSlice = 512;
    plat::parallelForSlices(std::size_t(items.size()), kSlice, [&](std::size_t i) { m_callback(items.at(qsizetype(i))); });
}

std::optional<std::vector<MivFileDataPtr>> MivFilesDataLoader::refreshContext(MivFilesViewController* panel,
                                                                              std::optional<plat::Error>& errorToPresent)
{
    if (const auto walk = m_flatLoader.exchange(nullptr))
        walk->abort();
    if (!m_data)
        return std::vector<MivFileDataPtr>{};
    m_data->refresh();
    // Badges of the members are worked out again for the new listing.
    for (const auto& plugin : MivContext::context()->imagePlugins()) {
        if (plugin)
            plugin->folderWillRefresh(m_data->pathKey());
    }
    QList<MivFileDataPtr> listing;
    m_unreadFolders.clear();
    const MivListFilesParams params = loadElementsParamsForContext(panel);
    if (m_cancelled.load())
        return std::nullopt;
    const MivFileData& folder = *m_data;
    const QString shareKey = MivSharedListing::keyFor(typeid(folder).name(), m_data->pathKey(), params.hidden(),
                                                      params.flat(), params.sort() ? params.sort()->key : QString());
    bool joined = false;
    MivSharedListing::Outcome outcome = MivSharedListing::run(
        shareKey, m_joinsRunningListing && !params.flat(),
        [&] {
            MivSharedListing::Outcome own;
            own.listed = m_data->listElementsToArray(own.items, params, m_callback, &own.error);
            if (m_collector && own.listed && own.error.isNull() && !params.flat())
                own.keyed = m_collector->rowsFor(own.items);
            return own;
        },
        &joined);
    // The callback still sees every child, as a listing of our own would
    // have shown it, in slices on the pool as the listing's workers do.
    if (joined && m_callback && !(m_collector && m_collector->adopt(outcome.keyed)))
        handOut(outcome.items);
    const bool listed = outcome.listed;
    const plat::Error error = outcome.error;
    listing = std::move(outcome.items);
    if (!listed) {
        errorToPresent = error;
        return std::nullopt;
    }
    if (!error.isNull()) {
        if (!panel->closed() && !isSilentListingError(error))
            errorToPresent = error;
        return std::nullopt;
    }
    m_unreadFolders = params.unreadFolders();
    if (params.flat() && !params.flatResolvingSupported()) {
        QList<MivFileDataPtr> flat = processFlatStructure(listing, panel, m_callback);
        if (m_cancelled.load())
            return std::nullopt;
        listing = std::move(flat);
        if (const auto walk = m_flatLoader.load())
            m_unreadFolders += walk->unreadFolders();
    }
    std::vector<MivFileDataPtr> rows;
    rows.reserve(size_t(listing.size()) + 1);
    for (auto& item : listing)
        rows.push_back(std::move(item));
    if (MivContext::context()->showParentDir()) {
        MivFileDataPtr parent = m_data->uiParent();
        if (!parent)
            parent = m_data->parent();
        if (parent)
            rows.push_back(MivFileData::makeItem<MivUpFolderData>(parent));
    }
    return rows;
}
