#include "support/SilentServer.h"

#include "support/TestServerTools.h"

#include <sys/socket.h>
#include <unistd.h>

namespace mivtest {

SilentServer::SilentServer()
{
    m_fd = bindLoopbackSocket(&m_port);
    if (m_fd >= 0 && ::listen(m_fd, 16) != 0) {
        close();
        m_port = 0;
    }
}

SilentServer::~SilentServer() { close(); }

void SilentServer::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace mivtest
