/*
 * Holds a socket from bindLoopbackSocket() open until destruction, to keep its port taken.
 */
#include "support/RefusingPort.h"

#include "support/TestServerTools.h"

#include <unistd.h>

namespace mivtest {

RefusingPort::RefusingPort() { m_fd = bindLoopbackSocket(&m_port); }

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace mivtest
