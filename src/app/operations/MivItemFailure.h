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
    // A worker: the failure of one entry inside the current item, whose
    // other entries go on without it on Skip: the rest of the item follows,
    // so it is asked about even in the last item. leftOut is what goes
    // undone (the entry, or a folder with what was to go into it). Stop
    // has cancelled the operation when the answer comes.
    static Decision settleEntryAndWait(const std::shared_ptr<MivFileOperationData>& operation,
                                       const plat::Error& error, const QString& leftOut);

private:
    // What failed: the current item, or an entry inside it.
    struct Failed
    {
        plat::Error error;
        // The entry left out on Skip; null for the current item.
        QString entry;
    };
    static void settle(const std::shared_ptr<MivFileOperationData>& operation, const Failed& failed,
                       std::function<void(Decision)> done);
    static Decision settleAndWait(const std::shared_ptr<MivFileOperationData>& operation, const Failed& failed);
    // settle's decision, in the turn of the operation's group.
    static void decide(const std::shared_ptr<MivFileOperationData>& operation, const Failed& failed,
                       std::function<void(Decision)> done);
    // The current item of the operation and every one after it, then the
    // items of the unfinished parts of its group, in the command's order.
    static QList<MivFileDataPtr> itemsNotDone(const std::shared_ptr<MivFileOperationData>& operation);
};
