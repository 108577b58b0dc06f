#include "FileData/NetFileData/MivKnownHostsFile.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <libssh2.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Whether the file's last byte is a newline (an empty file counts as one).
bool endsWithNewline(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return true;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

} // namespace

QString MivKnownHostsFile::folderPath()
{
    const QString home = plat::PathString::homeDirectory();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.ssh");
}

QString MivKnownHostsFile::filePath()
{
    const QString folder = folderPath();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/known_hosts");
}

int MivKnownHostsFile::readInto(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& content, QList<int>* skippedLines)
{
    int taken = 0;
    int number = 0;
    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        ++number;
        QByteArray line = content.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        // libssh2 reads up to a NUL; a line holding one is not a line of
        // this format.
        if (line.contains('\0')) {
            if (skippedLines)
                skippedLines->append(number);
            continue;
        }
        if (libssh2_knownhost_readline(hosts, line.constData(), size_t(line.size()), LIBSSH2_KNOWNHOST_FILE_OPENSSH) == 0) {
            ++taken;
        } else {
            MIV_LOG_WARN(QStringLiteral("known_hosts line %1 skipped: libssh2 cannot read it").arg(number));
            if (skippedLines)
                skippedLines->append(number);
        }
    }
    return taken;
}

bool MivKnownHostsFile::appendLine(const QString& file, const QByteArray& line, QString* why)
{
    const QString folder = plat::PathString::deletingLastPathComponent(file);
    const QByteArray nativeFolder = plat::Path::toNative(folder);
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray native = plat::Path::toNative(file);
    const int fd = ::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    QByteArray bytes = line;
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    if (!endsWithNewline(fd))
        bytes.prepend('\n');
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!written)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return written;
}
