#pragma once

#include "support/WaitUntil.h"

#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesViewController.h"

#include <QTimer>

#include <atomic>
#include <memory>

namespace mivtest {

// Waits until the panel's running listing has ended, its selection is back
// and its rows are arranged. A request for the folder shown completes only
// after a running listing; the rows are arranged a turn of the loop later.
// Rows show before a listing has ended: a selection made then is replaced
// by the one the listing restores, and a panel refuses another folder while
// it lists.
inline bool listingEnded(MivFilesViewController* panel)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    panel->populateTableData(panel->context(), false, {}, false,
                             [done](const auto&, bool, const plat::Error&) { done->store(true); });
    if (!waitUntil([&] { return done->load(); }))
        return false;
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    return waitUntil([&] { return turned && !panel->arrayController()->hasPendingArrangement(); });
}

} // namespace mivtest
