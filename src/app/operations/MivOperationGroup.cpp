// The parts of one split background command: their shared stop, Skip All
// and the turn in which their failures are settled.
#include "app/operations/MivOperationGroup.h"

#include "FileData/MivExec.h"
#include "app/operations/MivFileOperationData.h"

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
