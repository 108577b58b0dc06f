// The parts of one split background command: their shared stop, Skip All,
// the turn in which their failures are settled and the one message of what
// they left out.
#include "app/operations/MivOperationGroup.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "app/operations/MivFileOperationData.h"

#include <algorithm>
#include <utility>

void MivOperationGroup::add(const std::shared_ptr<MivFileOperationData>& part)
{
    if (part)
        m_parts.push_back(part);
}

QList<std::shared_ptr<MivFileOperationData>> MivOperationGroup::unfinishedBesides(
    const MivFileOperationData* part) const
{
    QList<std::shared_ptr<MivFileOperationData>> unfinished;
    for (const auto& weak : m_parts) {
        const auto other = weak.lock();
        if (other && other.get() != part && !other->finished())
            unfinished << other;
    }
    return unfinished;
}

void MivOperationGroup::stop(const MivFileOperationData* part)
{
    m_stopped = true;
    for (const auto& other : unfinishedBesides(part))
        other->cancel();
}

void MivOperationGroup::partEnded(const MivFileOperationData* part, const MivSkippedEntries& leftOut)
{
    m_leftOut.addAll(leftOut);
    if (std::find(m_ended.begin(), m_ended.end(), part) == m_ended.end())
        m_ended.push_back(part);
    for (const auto& weak : m_parts) {
        const auto other = weak.lock();
        if (other && std::find(m_ended.begin(), m_ended.end(), other.get()) == m_ended.end())
            return;
    }
    if (std::exchange(m_toldLeftOut, true))
        return;
    if (const plat::Error summary = m_leftOut.summary())
        MivErrorPresenter::presentAsyncError(summary, false);
}

void MivOperationGroup::settleInTurn(std::function<void(std::function<void()> ended)> settle)
{
    m_waiting.push_back(std::move(settle));
    if (!m_settling)
        runNext();
}

void MivOperationGroup::runNext()
{
    if (m_waiting.empty()) {
        m_settling = false;
        return;
    }
    m_settling = true;
    auto settle = std::move(m_waiting.front());
    m_waiting.pop_front();

    // Ends the turn once: when called, or when the last copy of the
    // function goes uncalled. The next turn then begins on a later pass of
    // the GUI thread, never inside whatever let the function go.
    struct Turn
    {
        explicit Turn(std::shared_ptr<MivOperationGroup> owner)
            : group(std::move(owner))
        {
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn()
        {
            if (!ended)
                MivExec::runAsyncOnMainThread([group = group] { group->runNext(); });
        }
        void end()
        {
            if (ended)
                return;
            ended = true;
            group->runNext();
        }
        const std::shared_ptr<MivOperationGroup> group;
        bool ended = false;
    };
    auto turn = std::make_shared<Turn>(shared_from_this());
    settle([turn] { turn->end(); });
}
