#pragma once

#include <QtGlobal>

namespace mivtest {

// A server that never answers: a socket listening on 127.0.0.1 that never
// accepts, so clients connect (the kernel completes the handshake) and then
// wait for a greeting that never comes. close() drops the queued
// connections with a reset, so a waiting client gives up at once.
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    // 0 when the socket could not be made.
    quint16 port() const { return m_port; }
    void close();

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace mivtest
