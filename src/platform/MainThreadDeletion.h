#pragma once

#include "platform/MainDispatcher.h"

#include <memory>

namespace plat {

// Shared ownership of an object whose parts belong to the GUI thread
// (widgets, timers, objects with queued calls) while workers hold it too:
// when a worker lets go last, the object is still deleted on the GUI thread,
// which may be using those parts at that moment.
template <class T>
std::shared_ptr<T> sharedDeletedOnMainThread(T* object)
{
    return std::shared_ptr<T>(object, [](T* gone) {
        MainDispatcher* dispatcher = MainDispatcher::instance();
        if (!dispatcher || dispatcher->isMainThread())
            delete gone;
        else
            dispatcher->post([gone] { delete gone; });
    });
}

} // namespace plat
