#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <functional>
#include <memory>

class MivFileOperationData;

// What an operation does when one of its items fails. A failure that every
// later item would meet as well (the destination cannot be written, the disk
// is full, the server is gone) stops the operation with one message; any
// other failure asks whether to skip the item, skip every failing item from
// now on, or stop, as the questions about taken names do. Without a window
// to ask on, the failure is told and the operation goes on, as before.
class MivItemFailure
{
public:
    MivItemFailure() = delete;

    enum class Decision { Skip, Stop };

    // Whether every later item of an operation writing to the destination
    // would fail alike.
    static bool stopsTheOperation(const plat::Error& error, const MivFileDataPtr& destination);
    // The one message of a failure that stops the operation.
    static plat::Error stoppedError(const plat::Error& error);

    // GUI thread: settles the failure of the operation's current item and
    // calls done with the decision, at once or when the user answered (the
    // GUI thread never waits). Stop has told the user already; the caller
    // stops the operation.
    static void settle(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error,
                       std::function<void(Decision)> done);
    // A worker: the same, waiting for the decision.
    static Decision settleAndWait(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error);
};
