#pragma once

#include "app/operations/MivSkippedEntries.h"

#include <QList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class MivFileOperationData;

// The operations one background command was split into, one per source.
// They run side by side, each with its own row and place in the queue, but
// for a failure they are one operation: a failure every later item would
// meet stops all of them with one message, Skip All and Stop answer for
// all of them, and their failures are settled one at a time, so no two
// questions about one command stand open at once.
//
// Each part's record holds the group; the group holds the parts weakly.
// GUI thread, where failures are settled.
class MivOperationGroup : public std::enable_shared_from_this<MivOperationGroup>
{
public:
    // Appends a part, in the order of the command's sources.
    void add(const std::shared_ptr<MivFileOperationData>& part);

    // The parts other than the given one that have not finished: what a
    // stop of the command leaves undone besides it, in source order.
    QList<std::shared_ptr<MivFileOperationData>> unfinishedBesides(const MivFileOperationData* part) const;

    // Set once the command stopped: a later failure of a part is a part of
    // that stop and is told no more.
    bool stopped() const { return m_stopped; }
    // Marks the command stopped and cancels its unfinished parts but the
    // given one, whose caller stops it.
    void stop(const MivFileOperationData* part);

    bool skipsFailedItems() const { return m_skipsFailedItems; }
    void setSkipsFailedItems(bool value) { m_skipsFailedItems = value; }

    // Runs the settling of one part's failure now, or after the settlings
    // before it have ended. settle calls the function it is given when it
    // has ended, at once or once the user answered; a settling that drops
    // that function uncalled (its question closed with its window) has
    // ended too, so the parts after it are never held.
    void settleInTurn(std::function<void(std::function<void()> ended)> settle);

    // A part ended: what it left out joins the command's, which is told in
    // one message once every part ended.
    void partEnded(const MivFileOperationData* part, const MivSkippedEntries& leftOut);

private:
    void runNext();

    std::vector<std::weak_ptr<MivFileOperationData>> m_parts;
    std::vector<const MivFileOperationData*> m_ended;
    MivSkippedEntries m_leftOut;
    bool m_toldLeftOut = false;
    std::deque<std::function<void(std::function<void()>)>> m_waiting;
    bool m_settling = false;
    bool m_stopped = false;
    bool m_skipsFailedItems = false;
};
