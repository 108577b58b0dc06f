#pragma once

#include <QtGlobal>

namespace mivtest {

// A port on 127.0.0.1 that refuses every connection while this object
// lives: bound, so no other program takes it, and never listening, so a
// client's connect fails at once instead of waiting.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when the socket could not be made.
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace mivtest
