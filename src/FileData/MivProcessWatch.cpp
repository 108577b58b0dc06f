#include "FileData/MivProcessWatch.h"

#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Qos.h"

#include <exception>

void MivProcessWatch::whenExited(std::shared_ptr<plat::Process> process, std::chrono::milliseconds limit,
                                 Handler handler)
{
    if (!process || !handler)
        return;
    const auto deadline = plat::WaitClock::now() + limit;
    // The wait marks its pool thread as blocked, so the pool starts another
    // for other work; a quit meanwhile waits for it at most the drain time.
    plat::ConcurrentQueue::global(plat::Qos::Background)
        ->async([process = std::move(process), deadline, handler = std::move(handler)] {
            if (!process->waitForExit(deadline))
                return;
            try {
                handler(*process);
            } catch (const std::exception& e) {
                MIV_LOG_ERROR(QStringLiteral("Handling the end of %1 failed: %2")
                                  .arg(process->program(), QString::fromUtf8(e.what())));
            }
        });
}
