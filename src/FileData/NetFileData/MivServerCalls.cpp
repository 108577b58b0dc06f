/*
 * Keeps one process-wide count of requests noted on the GUI thread and logs each of them; requests
 * on other threads leave no trace.
 */
#include "FileData/NetFileData/MivServerCalls.h"

#include "FileData/MivExec.h"
#include "platform/Log.h"

#include <atomic>

namespace {

std::atomic<int> g_madeOnGuiThread{0};

} // namespace

bool MivServerCalls::noteRequest(const char* backEnd, const char* operation)
{
    if (!MivExec::isMainThread())
        return false;
    // Relaxed order is enough, as the count guards no other data.
    g_madeOnGuiThread.fetch_add(1, std::memory_order_relaxed);
    MIV_LOG_ERROR(
        QStringLiteral("%1 %2 called on the GUI thread").arg(QLatin1String(backEnd), QLatin1String(operation)));
    return true;
}

int MivServerCalls::madeOnGuiThread() { return g_madeOnGuiThread.load(std::memory_order_relaxed); }
