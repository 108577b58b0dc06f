/*
 * Opens the path through plat::openRegularFile and hands the descriptor to QFile, which closes it;
 * if QFile refuses, it is closed here.
 */
#include "app/views/MivNativeFile.h"

#include "platform/RegularFile.h"

#include <unistd.h>

MivNativeFile::MivNativeFile(const QString& path)
{
    const plat::RegularFileOpen opened = plat::openRegularFile(path);
    m_refusedType = opened.refusedType;
    if (!opened)
        return;
    if (!m_file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(opened.fd);
}
