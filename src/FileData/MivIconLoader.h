#pragma once

#include "FileData/MivFileDataTypes.h"

#include <functional>

// Resolves the icons that take more than an item's name (a look at a
// file's content) off the main thread, for the rows a view draws: one
// load per item at a time, a few items at once.
class MivIconLoader
{
public:
    MivIconLoader() = delete;

    // Runs item->lazyLoadIcon() on a worker, unless a load of the item is
    // already under way (then done joins it). Afterwards every done waiting
    // for the item runs on the main thread, also when the load threw; not
    // when the item still has no icon but the not-loaded placeholder, so a
    // view that repaints and asks again cannot spin.
    static void loadIcon(const MivFileDataPtr& item, std::function<void()> done);
};
