/*
 * Reads, parses, writes and compares checksum lists without keeping any state. read() fetches a
 * bounded number of bytes and reports failures through an error, while parse() turns bytes into
 * lines and silently drops what it cannot use. text() is the way back and leaves out lines that
 * parse() would read differently. relativeComponents() and matches() then serve to find a listed
 * file and judge its checksum.
 */
#include "app/filetools/MivChecksumFile.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileUtils.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The order follows the Tag values, since a tag is looked up at its number less one: SHA256 is 3
// and finds "sha256" at index 2. A new tag needs its entry at the matching place, and the loop and
// range check here end at CRC32.
constexpr const char* kExtensions[] = {"md5", "sha", "sha256", "sha512", "sfv"};

bool isHexLetter(char16_t c) { return (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// A line that can be written and read back as the same name.
bool writable(const QString& name)
{
    // A line feed would split the line, a carriage return would be dropped, a backslash would come
    // back as a slash, and parse() skips lines with a NUL.
    return !name.isEmpty() && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

int MivChecksumFile::tagForExtension(const QString& extension)
{
    for (int tag = MD5; tag <= CRC32; ++tag) {
        if (extension == QLatin1String(kExtensions[tag - 1]))
            return tag;
    }
    return 0;
}

QString MivChecksumFile::extensionForTag(int tag)
{
    return tag >= MD5 && tag <= CRC32 ? QString::fromLatin1(kExtensions[tag - 1]) : QString();
}

QList<MivChecksumLine> MivChecksumFile::parse(const QByteArray& bytes, int tag)
{
    QList<MivChecksumLine> lines;
    const bool sfv = tag == CRC32;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // The last line may lack its line feed; it then runs to the end of the bytes.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        const qsizetype length = end - start;
        const QByteArrayView raw(bytes.constData() + start, length);
        start = end + 1;
        // Checked on the raw view, before the line is copied or searched for spaces.
        if (length == 0 || length > kLineLimit || raw.contains('\0'))
            continue;
        // A carriage return ends no line: CR LF lists read like LF lists. A
        // backslash is the other system's folder separator. Both go before
        // the bytes are decoded, so a name reads the same wherever they were.
        QByteArray bytesOfLine = raw.toByteArray();
        bytesOfLine.removeIf([](char c) { return c == '\r'; });
        bytesOfLine.replace('\\', '/');
        if (bytesOfLine.startsWith(';'))
            continue;
        const QString line = plat::Path::fromNative(bytesOfLine);

        // An SFV name may hold spaces, so the last one divides: "my file.txt 1A2B3C4D" gives the
        // name "my file.txt". In the other lists the checksum comes first, so the first space
        // divides and later ones belong to the name.
        const qsizetype separator = sfv ? line.lastIndexOf(QLatin1Char(' ')) : line.indexOf(QLatin1Char(' '));
        // Without a space, or with nothing after it, one of the two parts is missing.
        if (separator < 0 || separator == line.size() - 1)
            continue;
        MivChecksumLine accepted;
        if (sfv) {
            accepted.path = line.left(separator);
            accepted.checksum = line.mid(separator + 1);
            accepted.name = accepted.path.startsWith(QLatin1Char('*')) ? accepted.path.mid(1) : accepted.path;
        } else {
            accepted.checksum = line.left(separator);
            const QString rest = line.mid(separator + 1);
            if (rest.startsWith(QLatin1Char('*'))) {
                // Binary mode: the marker stays in the shown path.
                accepted.path = rest;
                accepted.name = rest.mid(1);
            } else if (rest.startsWith(QLatin1Char(' ')) && rest.size() > 1) {
                // Text mode, the default of the coreutils tools; their bytes
                // are read the same way here.
                accepted.path = rest.mid(1);
                accepted.name = accepted.path;
            } else {
                // A single space with no marker after it, as in "abc name", is neither binary nor
                // text mode.
                continue;
            }
        }
        lines.append(std::move(accepted));
    }
    return lines;
}

bool MivChecksumFile::read(const QString& path, QByteArray* bytes, plat::Error* error)
{
    // The caller may pass no error object; returning false here lets each failing exit be one
    // statement.
    const auto fail = [error](const plat::Error& failure) {
        if (error)
            *error = failure;
        return false;
    };
    // O_NONBLOCK: a FIFO swapped in for the file must not make the open wait.
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(plat::errorFromErrno(errno, plat::FileAccess::Reading, path));
    // Asks the open descriptor, not the path, so the file checked is the very one read below, even
    // if the path is replaced meanwhile.
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        // close() may change errno, so the cause is kept first.
        const int saved = errno;
        ::close(fd);
        return fail(plat::errorFromErrno(saved, plat::FileAccess::Reading, path));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(MivFileUtils::notRegularFileError(path, info.st_mode & S_IFMT));
    }
    const auto tooLarge = [&] {
        return MivErrorPresenter::makeFileOperationErrorWithCode(
            -1,
            QCoreApplication::translate("MivChecksumFile", "\u201C%1\u201D is too large for a checksum list.")
                .arg(plat::PathString::lastPathComponent(path)),
            QCoreApplication::translate("MivChecksumFile", "Checksum lists of at most 64 MB are read."));
    };
    if (info.st_size > kReadLimit) {
        ::close(fd);
        return fail(tooLarge());
    }
    ::fcntl(fd, F_SETFL, 0);
    QByteArray data;
    // The spare byte lets an unchanged file end without growing the buffer: 100 bytes get a buffer
    // of 101, and after they are read there is still room for the read that returns 0.
    data.resize(qsizetype(info.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The file grew since it was looked at.
            if (data.size() > kReadLimit) {
                ::close(fd);
                return fail(tooLarge());
            }
            // Doubling stops one byte above the limit. Filling that last byte proves the file too
            // large, and the check above then ends the loop.
            data.resize(std::min<qsizetype>(data.size() * 2, kReadLimit + 1));
        }
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        // A signal interrupted the read before any data came, so the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int saved = errno;
            ::close(fd);
            return fail(plat::errorFromErrno(saved, plat::FileAccess::Reading, path));
        }
        if (n == 0)
            break;
        filled += n;
    }
    ::close(fd);
    if (filled > kReadLimit)
        return fail(tooLarge());
    data.truncate(filled);
    if (bytes)
        *bytes = std::move(data);
    return true;
}

QByteArray MivChecksumFile::text(const QList<MivChecksumLine>& lines, int tag)
{
    QByteArray out;
    // Only the name and checksum are written; the path, which may carry a "*" marker, is ignored.
    for (const MivChecksumLine& line : lines) {
        // A space inside the checksum would move the point where parse() divides the line.
        if (!writable(line.name) || line.checksum.contains(QLatin1Char(' ')) || line.checksum.isEmpty())
            continue;
        // An SFV line starts with the name: a reader takes a leading "*" for
        // the binary marker and a leading ";" for a comment.
        if (tag == CRC32 && (line.name.startsWith(QLatin1Char('*')) || line.name.startsWith(QLatin1Char(';'))))
            continue;
        if (tag == CRC32)
            out += plat::Path::toNative(line.name) + ' ' + line.checksum.toLatin1() + '\n';
        else
            out += line.checksum.toLatin1() + " *" + plat::Path::toNative(line.name) + '\n';
    }
    return out;
}

QStringList MivChecksumFile::relativeComponents(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    QStringList components;
    for (const QString& component : name.split(QLatin1Char('/'))) {
        // "./a//b" thus gives the components "a" and "b".
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        // Refuses the whole name, even one such as "a/../b" that would end up below the folder
        // again.
        if (component == QLatin1String(".."))
            return {};
        components.append(component);
    }
    return components;
}

bool MivChecksumFile::matches(const QString& computed, const QString& listed)
{
    // An empty computed checksum means there is no result, so it matches nothing, not even an
    // empty listed one.
    if (computed.isEmpty() || computed.size() != listed.size())
        return false;
    for (qsizetype i = 0; i < computed.size(); ++i) {
        const char16_t a = computed.at(i).unicode();
        const char16_t b = listed.at(i).unicode();
        if (a == b)
            continue;
        // Setting bit 0x20 folds ASCII case: "A" (0x41) becomes "a" (0x61). The letter test must
        // come with it, or other pairs that differ only in that bit, such as "@" and "`", would
        // count as equal.
        if (!isHexLetter(a) || !isHexLetter(b) || (a | 0x20) != (b | 0x20))
            return false;
    }
    return true;
}
