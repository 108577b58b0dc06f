#pragma once

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <chrono>
#include <memory>

namespace mivtest {

// Delivers the deleteLater() calls made so far. One made by the test itself
// runs outside any event loop, which Qt delivers only on request.
inline void deliverDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Lets go of a dialog as its owners do (its deleter calls deleteLater()) and
// turns the loop until it is gone: a dialog whose work still runs goes once
// the work ended. Answers whether it went.
template <class Dialog, class Deleter>
bool releaseDialog(std::unique_ptr<Dialog, Deleter>& owned,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QPointer<QObject> alive(owned.get());
    owned.reset();
    return waitUntil(
        [&] {
            deliverDeferredDeletes();
            return alive.isNull();
        },
        timeout);
}

} // namespace mivtest
