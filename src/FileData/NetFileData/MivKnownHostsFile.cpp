#include "FileData/NetFileData/MivKnownHostsFile.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/RegularFile.h"

#include <libssh2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the file's last byte is a newline (an empty file counts as one).
bool endsWithNewline(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || st.st_size == 0)
        return true;
    char last = '\n';
    return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last == '\n';
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The line's fields, split at runs of blanks.
QList<QByteArray> fieldsOf(const QByteArray& line)
{
    QList<QByteArray> fields;
    qsizetype at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line.at(at)))
            ++at;
        const qsizetype start = at;
        while (at < line.size() && !isBlank(line.at(at)))
            ++at;
        if (at > start)
            fields.append(line.mid(start, at - start));
    }
    return fields;
}

bool isRevokedLine(const QByteArray& trimmed)
{
    const QList<QByteArray> fields = fieldsOf(trimmed);
    return !fields.isEmpty() && fields.first().toLower() == "@revoked";
}

// "@revoked hosts type key [comment]": the key blob, empty when the line
// does not hold one (its type must be the type the blob names).
QByteArray revokedKey(const QByteArray& trimmed)
{
    const QList<QByteArray> fields = fieldsOf(trimmed);
    if (fields.size() < 4)
        return QByteArray();
    const auto decoded = QByteArray::fromBase64Encoding(fields.at(3), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < 4)
        return QByteArray();
    const QByteArray& blob = decoded.decoded;
    const quint32 nameLength = (quint32(quint8(blob[0])) << 24) | (quint32(quint8(blob[1])) << 16)
                               | (quint32(quint8(blob[2])) << 8) | quint32(quint8(blob[3]));
    if (nameLength > quint32(blob.size() - 4) || blob.mid(4, qsizetype(nameLength)) != fields.at(2))
        return QByteArray();
    return blob;
}

// Whether a hashed entry ("|1|salt|hash") names a host libssh2 can match.
// libssh2 1.10 compares only hashes of 20 bytes (SHA-1), and for every other
// length it allocates an HMAC context on each check and never frees it
// (about 250 bytes a check). Such a line can never match, so leaving it out
// changes no answer and leaves nothing for libssh2 to lose. The length is
// counted as libssh2's decoder counts it: characters outside the base64
// alphabet ("=" too) are passed over.
bool isMatchableHashedName(const QByteArray& line)
{
    qsizetype at = 0;
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    if (line.mid(at, 3) != "|1|")
        return true;
    qsizetype end = at;
    while (end < line.size() && !isBlank(line.at(end)))
        ++end;
    const QByteArray field = line.mid(at, end - at);
    const qsizetype separator = field.indexOf('|', 3);
    if (separator < 0)
        return true; // libssh2 adds nothing for it
    qsizetype digits = 0;
    for (qsizetype i = separator + 1; i < field.size(); ++i) {
        const char c = field.at(i);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            ++digits;
    }
    const qsizetype decoded = digits / 4 * 3 + std::max<qsizetype>(digits % 4 - 1, 0);
    return digits % 4 == 1 || decoded == 20;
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

int MivKnownHostsFile::readInto(LIBSSH2_KNOWNHOSTS* hosts, const QByteArray& content, QList<int>* skippedLines,
                                QList<QByteArray>* revokedKeys)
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
        if (revokedKeys && isRevokedLine(trimmed)) {
            const QByteArray key = revokedKey(trimmed);
            if (!key.isEmpty()) {
                revokedKeys->append(key);
                continue;
            }
            MIV_LOG_WARN(QStringLiteral("known_hosts line %1 skipped: a revoked key that cannot be read").arg(number));
            if (skippedLines)
                skippedLines->append(number);
            continue;
        }
        // libssh2 reads up to a NUL; a line holding one is not a line of
        // this format.
        if (line.contains('\0')) {
            if (skippedLines)
                skippedLines->append(number);
            continue;
        }
        if (!isMatchableHashedName(line)) {
            MIV_LOG_WARN(
                QStringLiteral("known_hosts line %1 skipped: its hashed host name is not a SHA-1 hash").arg(number));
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
    const bool written = plat::writeAll(fd, bytes.constData(), bytes.size()) == 0 && ::fsync(fd) == 0;
    if (!written)
        *why = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return written;
}
