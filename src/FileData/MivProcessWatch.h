#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace plat {
class Process;
} // namespace plat

// Learns how a started child ended without a wait on the caller's thread
// (least of all the GUI thread): a background worker waits for the exit and
// calls the handler there. A child still running when the limit passes has
// taken over (an application that opened the file, a tool at work): the
// watch ends without a call. Handlers that show something hop to the GUI
// thread themselves (MivErrorPresenter::presentAsyncError).
class MivProcessWatch
{
public:
    using Handler = std::function<void(const plat::Process& process)>;

    MivProcessWatch() = delete;

    static void whenExited(std::shared_ptr<plat::Process> process, std::chrono::milliseconds limit, Handler handler);
};
