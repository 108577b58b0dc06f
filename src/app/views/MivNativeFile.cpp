#include "app/views/MivNativeFile.h"

#include "platform/Path.h"

#include <fcntl.h>
#include <unistd.h>

MivNativeFile::MivNativeFile(const QString& path)
{
    const QByteArray native = plat::Path::toNative(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
}
