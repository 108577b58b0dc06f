#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/Error.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class MivFileOperationData;

// What an operation does when one of its items fails. A failure that every
// later item would meet as well (the destination cannot be written, the disk
// is full, the server is gone) stops the operation with one message; any
// other failure asks whether to skip the item, skip every failing item from
// now on, or stop, as the questions about taken names do. Without a window
// to ask on, the failure is told and the operation goes on, as before.
// The parts a background command was split into (MivOperationGroup) are one
// operation here: what follows an item is the rest of every part, and a
// stop or Skip All holds for all of them.
class MivItemFailure
{
public:
    MivItemFailure() = delete;

    enum class Decision { Skip, Stop };

    // Whether every later item of an operation writing to the destination
    // would fail alike.
    static bool stopsTheOperation(const plat::Error& error, const MivFileDataPtr& destination);
    // The one message of a failure that stops the operation, naming the
    // items left undone.
    static plat::Error stoppedError(const plat::Error& error, const QStringList& notDone);

    // GUI thread: settles the failure of the operation's current item and
    // calls done with the decision, at once or when the user answered (the
    // GUI thread never waits). Stop has told the user already; the caller
    // stops the operation.
    static void settle(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error,
                       std::function<void(Decision)> done);
    // A worker: the same, waiting for the decision.
    static Decision settleAndWait(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error);

private:
    // settle's decision, in the turn of the operation's group.
    static void decide(const std::shared_ptr<MivFileOperationData>& operation, const plat::Error& error,
                       std::function<void(Decision)> done);
    // The current item of the operation and every one after it, then the
    // items of the unfinished parts of its group, in the command's order.
    static QList<MivFileDataPtr> itemsNotDone(const std::shared_ptr<MivFileOperationData>& operation);
};
