#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class MivFilesRowCollector;
class MivFilesViewController;
class MivFlatStructureLoader;
class MivListFilesParams;

// The listing of one folder for one panel. Cancelling makes it inactive at
// once and its answer null; the back end's listing call itself is not
// interrupted, the loader looks before and after it.
class MivFilesDataLoader
{
public:
    MivFilesDataLoader(MivFileDataPtr data, MivFileCallback callback);

    // Null when cancelled (before or after the back end's listing) or when the
    // listing failed. The panel holds its load lock meanwhile, so an error to
    // show goes to errorToPresent and the panel presents it after release.
    std::optional<std::vector<MivFileDataPtr>> loadFilesInContext(MivFilesViewController* panel,
                                                                  std::optional<plat::Error>& errorToPresent);

    // The folders a flat listing left out because it could not read them,
    // each as the error that named it; read on the listing's thread after
    // loadFilesInContext.
    const QList<plat::Error>& unreadFolders() const { return m_unreadFolders; }

    bool isActive() const { return m_loading.load() && !m_cancelled.load(); }
    bool cancelled() const { return m_cancelled.load(); }
    bool loading() const { return m_loading.load(); }
    void cancel();
    // Also aborts a flat walk that is running.
    void setCancelled(bool cancelled);
    MivFileDataPtr data() const { return m_data; }
    // Whether this listing may take the answer of a listing of the same
    // folder another panel runs at this moment (for a folder being opened,
    // never for a refresh; see MivSharedListing).
    void setJoinsRunningListing(bool joins) { m_joinsRunningListing = joins; }

    // The collector behind the callback, if any: a listing this loader
    // leads hands its keyed rows on to the panels that join it, and a
    // listing it joins takes the leader's keyed rows when they fit. Set
    // before the listing starts; it must outlive the listing.
    void setRowCollector(MivFilesRowCollector* collector) { m_collector = collector; }

    static MivListFilesParams loadElementsParamsForContext(MivFilesViewController* panel);

    // The flat listing of a back end that does not flatten by itself, walked
    // from the first-level listing.
    QList<MivFileDataPtr> processFlatStructure(const QList<MivFileDataPtr>& array, MivFilesViewController* panel,
                                               const MivFileCallback& callback);

    // --- Lazy row data (on the panel's row-data loading queue) ---
    // An item that was refreshed and is neither loaded nor being loaded.
    static bool shouldLoadObject(const MivFileDataPtr& item);
    // Loads what the item's row shows beyond the listing (the columns not
    // hidden, the rule colour when rules exist, tags and label) while the
    // item is marked as loading, then hands it to the panel for the row
    // (-1: the item's row, wherever it is). An item that needs no loading
    // is skipped.
    static void lazyUpdateData(const MivFileDataPtr& item, qsizetype row, MivFilesViewController& panel);
    static MivLazyLoadDataPtr doLazyLoadData(const MivFileDataPtr& item, MivFilesViewController& panel);
    // The ".." row is only marked loaded; other items load through the panel.
    static MivLazyLoadDataPtr updateDataForObject(const MivFileDataPtr& item, MivFilesViewController& panel);

private:
    // Gives the callback each child of a listing joined from another panel.
    void handOut(const QList<MivFileDataPtr>& items) const;
    std::optional<std::vector<MivFileDataPtr>> refreshContext(MivFilesViewController* panel,
                                                              std::optional<plat::Error>& errorToPresent);

    const MivFileDataPtr m_data;
    const MivFileCallback m_callback;
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_loading{false};
    bool m_joinsRunningListing = false;  // set before the listing starts
    MivFilesRowCollector* m_collector = nullptr;  // set before the listing starts
    QList<plat::Error> m_unreadFolders;  // written and read on the listing's thread
    // Set on the listing's thread, aborted from any thread.
    std::atomic<std::shared_ptr<MivFlatStructureLoader>> m_flatLoader;
};
