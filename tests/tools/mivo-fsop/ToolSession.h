#pragma once

#include <QCoreApplication>

#include <memory>

namespace plat {
class LoopThreadMainDispatcher;
}

// What every command of the tool runs inside: the application object, the
// program's log, a main thread of its own for work posted there, and errors
// a side shows on its own printed as "error: …". The item factory's hooks
// are the caller's. Ending it lets the main thread finish what was posted,
// drains the executors and closes the log.
namespace fsop {

class ToolSession
{
public:
    ToolSession(int& argc, char** argv);
    ~ToolSession();
    ToolSession(const ToolSession&) = delete;
    ToolSession& operator=(const ToolSession&) = delete;

    // How many errors were shown so far.
    static int shownErrors();

private:
    QCoreApplication m_application;
};

} // namespace fsop
