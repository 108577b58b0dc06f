/*
 * Converts paths between QString text and the kernel's bytes, and runs file system calls on those
 * bytes. Decoding scans for well-formed UTF-8 and escapes the bytes that don't fit; encoding
 * undoes this, and the file URL functions add percent-coding on top of the same pair. The system
 * call wrappers share one order: assert that blocking is allowed, refuse text that is not nameable
 * with EINVAL, then encode and call. The functions keep no state between calls; the wrappers
 * report failure through their return value and errno.
 */
#include "platform/Path.h"

#include "platform/BlockingAllowed.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// An escaped byte is this base plus its value, so 0xE9 becomes U+DCE9. Only bytes from 0x80 up are
// ever escaped, hence the range U+DC80 to U+DCFF tested elsewhere.
constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at data[i] (Unicode table 3-7:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
int wellFormedLength(const unsigned char* data, qsizetype size, qsizetype i, char32_t* codePoint)
{
    // The lead byte fixes the length, and bytes that can't lead (0x80-0xC1, 0xF5-0xFF) reach the
    // final return 0. Being strict here is what keeps the round trip exact: were the overlong pair
    // C0 AF accepted, it would decode to "/" and encode back as the single byte 2F. When the
    // result is 0, codePoint is left unwritten.
    const unsigned char c = data[i];
    const qsizetype left = size - i;
    if (c < 0x80) {
        *codePoint = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF) {
        if (left < 2 || !isContinuation(data[i + 1]))
            return 0;
        *codePoint = (char32_t(c & 0x1F) << 6) | (data[i + 1] & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 3)
            return 0;
        const unsigned char c1 = data[i + 1];
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // spell a surrogate. So ED A0 80 is refused and its three bytes are escaped one by one.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        if (c1 < lo || c1 > hi || !isContinuation(data[i + 2]))
            return 0;
        *codePoint = (char32_t(c & 0x0F) << 12) | (char32_t(c1 & 0x3F) << 6) | (data[i + 2] & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 4)
            return 0;
        const unsigned char c1 = data[i + 1];
        // The same narrowing for four bytes: F0 needs at least 90 to reach U+10000, and F4 at most
        // 8F, as F4 8F BF BF is already U+10FFFF.
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        if (c1 < lo || c1 > hi || !isContinuation(data[i + 2]) || !isContinuation(data[i + 3]))
            return 0;
        *codePoint = (char32_t(c & 0x07) << 18) | (char32_t(c1 & 0x3F) << 12) | (char32_t(data[i + 2] & 0x3F) << 6)
                     | (data[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

// Does not refuse surrogates: U+D800 passes through the three-byte branch as ED A0 80. toNative
// relies on this for lone surrogates that stand for no byte.
void appendUtf8(QByteArray& out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

bool isUnreserved(unsigned char c)
{
    // Spelled out as ASCII ranges because isalnum depends on the locale, and the encoded form must
    // not.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Tells percentDecode that the character is no hex digit, so the "%" stays literal.
    return -1;
}

QString currentFolder()
{
    // With a null buffer and size 0 the C library allocates as much as the folder's name needs;
    // the memory comes from malloc, so free must release it.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? Path::fromNative(cwd.get()) : QString();
}

} // namespace

QByteArray Path::toNative(const QString& path)
{
    const qsizetype size = path.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(path.constData());
    bool plain = true;
    for (qsizetype i = 0; i < size && plain; ++i)
        plain = !QChar::isSurrogate(units[i]);
    // Without surrogates there is neither an escape nor a pair to handle, so Qt's own conversion
    // gives the right bytes.
    if (plain)
        return path.toUtf8();

    QByteArray out;
    // Upper bound: one UTF-16 unit gives at most three bytes, and a pair gives four for its two
    // units.
    out.reserve(size * 3);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        // Pairs must be tested before escapes, since the low half of a pair can lie in the escape
        // range. U+1F480 is D83D DC80; taken alone, DC80 would be written as the byte 80.
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            appendUtf8(out, QChar::surrogateToUcs4(u, units[i + 1]));
            ++i;
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            out.append(char(u - kEscapeBase));
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

QString Path::fromNative(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    // Most names are ASCII: one pass to check, one bulk conversion.
    qsizetype i = 0;
    while (i < size && data[i] < 0x80)
        ++i;
    if (size > 0 && i == size)
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(size);
    out.append(QLatin1StringView(bytes.constData(), i));
    while (i < size) {
        if (data[i] < 0x80) {
            out.append(QChar(char16_t(data[i])));
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int length = wellFormedLength(data, size, i, &cp);
        if (length == 0) {
            // Escapes one byte only and resumes at the next, which may start a valid sequence. In
            // "caf\xE9.txt" the lead E9 wants a continuation byte but finds ".", so it becomes
            // U+DCE9 and ".txt" is read as usual.
            out.append(QChar(char16_t(kEscapeBase + data[i])));
            ++i;
        } else {
            if (QChar::requiresSurrogates(cp)) {
                out.append(QChar(QChar::highSurrogate(cp)));
                out.append(QChar(QChar::lowSurrogate(cp)));
            } else {
                out.append(QChar(char16_t(cp)));
            }
            i += length;
        }
    }
    return out;
}

QString Path::fromNative(const char* bytes)
{
    // Tests for null before building the QByteArray, so a null pointer gives a null string.
    return bytes ? fromNative(QByteArray(bytes)) : QString();
}

QByteArray Path::percentEncode(const QByteArray& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Plain char may be signed; without the cast a byte such as 0xE9 would shift to a negative
        // index into kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || c == '/') {
            out.append(ch);
        } else {
            // "%" itself is not unreserved and becomes "%25", so percentDecode can't mistake a
            // literal percent sign for an escape. The byte E9 gives "%E9".
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0x0F]);
        }
    }
    return out;
}

QByteArray Path::percentDecode(const QByteArray& encoded)
{
    QByteArray out;
    out.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // Both digits must exist, so a "%" among the last two characters is copied as it is.
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            const int hi = hexValue(encoded[i + 1]);
            const int lo = hexValue(encoded[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char((hi << 4) | lo));
                // Skips the two digits; the loop's own step passes the "%". Decoded output is not
                // looked at again, so "%2541" gives "%41", not "A".
                i += 2;
                continue;
            }
        }
        out.append(encoded[i]);
    }
    return out;
}

QString Path::toFileUrl(const QString& path)
{
    if (path.isEmpty() || !isNameable(path))
        return QString();
    QString absolute = path;
    // "file://" followed by a relative path would name a host.
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = currentFolder() + QLatin1Char('/') + absolute;
    // percentEncode leaves only ASCII, which makes the Latin-1 view exact.
    return QLatin1String("file://") + QLatin1String(percentEncode(toNative(absolute)));
}

QUrl Path::toFileQUrl(const QString& path)
{
    const QString url = toFileUrl(path);
    return url.isEmpty() ? QUrl() : QUrl::fromEncoded(url.toLatin1(), QUrl::StrictMode);
}

QString Path::fromFileUrl(const QString& url)
{
    // Non-ASCII characters of a hand-written URL stand for their UTF-8 bytes.
    const QByteArray bytes = toNative(url);
    const QByteArray scheme("file:");
    // The scheme is compared without regard to case, so "FILE:" is accepted too.
    if (bytes.size() < scheme.size() || qstrnicmp(bytes.constData(), scheme.constData(), scheme.size()) != 0)
        return QString();
    QByteArray rest = bytes.mid(scheme.size());
    if (rest.startsWith("//")) {
        // The search starts after the two slashes. In "//localhost/p" it finds index 11 and the
        // authority is the 9 characters from index 2; in "///p" it finds index 2 and the authority
        // is empty.
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray authority = rest.mid(2, slash < 0 ? -1 : slash - 2);
        if (!authority.isEmpty() && qstricmp(authority.constData(), "localhost") != 0)
            return QString();
        if (slash < 0)
            return QString();
        rest = rest.mid(slash);
    }
    if (!rest.startsWith('/'))
        return QString();
    for (const char end : {'?', '#'}) {
        // Cut before decoding: a "?" or "#" that belongs to the name is still "%3F" or "%23" here
        // and survives.
        const qsizetype at = rest.indexOf(end);
        if (at >= 0)
            rest.truncate(at);
    }
    return fromNative(percentDecode(rest));
}

QString Path::fromFileUrl(const QUrl& url)
{
    if (!url.isValid())
        return QString();
    // The fully encoded form is ASCII, so undecodable bytes arrive as percent escapes and the
    // string overload restores them.
    return fromFileUrl(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
}

bool Path::isNameable(const QString& path)
{
    const qsizetype size = path.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(path.constData());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        if (u == 0)
            return false;
        if (!QChar::isSurrogate(u))
            continue;
        // Steps over a valid pair as toNative does, so its low half is not judged as a lone
        // surrogate.
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]))
            ++i;
        else if (u < 0xDC80 || u > 0xDCFF)
            return false;
    }
    return true;
}

int Path::open(const QString& path, int flags, mode_t mode, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        // No system call has run at this point, so errno must be set by hand.
        errno = EINVAL;
        return -1;
    }
    // O_CLOEXEC is added whatever the caller passes, so the descriptor does not leak into programs
    // started with exec. The encoded temporary lives until the call returns, which keeps constData
    // valid.
    return ::open(toNative(path).constData(), flags | O_CLOEXEC, mode);
}

int Path::mkdir(const QString& path, mode_t mode, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        errno = EINVAL;
        return -1;
    }
    return ::mkdir(toNative(path).constData(), mode);
}

int Path::stat(const QString& path, struct ::stat* info, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        errno = EINVAL;
        return -1;
    }
    return ::stat(toNative(path).constData(), info);
}

int Path::lstat(const QString& path, struct ::stat* info, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        errno = EINVAL;
        return -1;
    }
    // Unlike stat, this describes a symbolic link itself and not its target.
    return ::lstat(toNative(path).constData(), info);
}

QByteArray Path::readLink(const QString& path, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        errno = EINVAL;
        return QByteArray();
    }
    const QByteArray native = toNative(path);
    // A link rewritten meanwhile may be longer than any first guess: grow
    // until the text fits.
    QByteArray text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(native.constData(), text.data(), size_t(text.size()));
        if (length < 0)
            return QByteArray();
        // readlink cuts the text silently and adds no terminator, so a full buffer may mean a
        // truncated link. Only a length strictly below the buffer size proves the text whole: a
        // 256-byte link takes a second round with 512.
        if (length < text.size()) {
            text.truncate(length);
            return text;
        }
        if (text.size() >= (1 << 20)) {
            errno = ENAMETOOLONG;
            return QByteArray();
        }
        text.resize(text.size() * 2);
    }
}

int Path::unlink(const QString& path, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(path)) {
        errno = EINVAL;
        return -1;
    }
    return ::unlink(toNative(path).constData());
}

int Path::rename(const QString& from, const QString& to, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(from) || !isNameable(to)) {
        errno = EINVAL;
        return -1;
    }
    return ::rename(toNative(from).constData(), toNative(to).constData());
}

int Path::renameNoReplace(const QString& from, const QString& to, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (!isNameable(from) || !isNameable(to)) {
        errno = EINVAL;
        return -1;
    }
    // AT_FDCWD resolves relative paths against the current folder, as plain rename does.
    return ::renameat2(AT_FDCWD, toNative(from).constData(), AT_FDCWD, toNative(to).constData(), RENAME_NOREPLACE);
}

int Path::renameNoReplaceOrCheck(const QString& from, const QString& to, const CallSite& where)
{
    if (renameNoReplace(from, to, where) == 0)
        return 0;
    // Other errors, EEXIST among them, are final answers; only these two may mean that the
    // operation is unsupported.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // renameNoReplace also answers EINVAL for names it refuses. Without this second test such
    // names would reach the fallback and act on the file another string names.
    if (!isNameable(from) || !isNameable(to)) {
        errno = EINVAL;
        return -1;
    }
    struct ::stat existing {};
    // lstat, not stat, so that a dangling symbolic link at the target counts as existing and is
    // not replaced.
    if (::lstat(toNative(to).constData(), &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(toNative(from).constData(), toNative(to).constData());
}

bool Path::makePath(const QString& path, mode_t mode, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (path.isEmpty() || !isNameable(path)) {
        errno = path.isEmpty() ? ENOENT : EINVAL;
        return false;
    }
    QByteArray native = toNative(path);
    // Stops at one character so that the root "/" is not reduced to an empty path.
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        errno = ENOTDIR;
        return false;
    }
    // Each prefix ending before a "/" is a folder to make, then the whole path.
    for (qsizetype slash = native.indexOf('/', 1); ; slash = native.indexOf('/', slash + 1)) {
        // For "/a/b" the prefixes are "/a", then "/a/b" once no slash is left. The search starts
        // at index 1 because the leading slash would give an empty prefix.
        const QByteArray prefix = slash < 0 ? native : native.left(slash);
        // EEXIST is expected for parents already there and for folders another process makes
        // meanwhile. Folders made before a failure are left in place.
        if (::mkdir(prefix.constData(), mode) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    // EEXIST does not say what exists, and a plain file gives it too, so the end of the path is
    // checked once more.
    if (::stat(native.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

QString Path::realPath(const QString& path, const CallSite& where)
{
    assertBlockingAllowed(where);
    if (path.isEmpty() || !isNameable(path)) {
        errno = path.isEmpty() ? ENOENT : EINVAL;
        return QString();
    }
    // Passing null makes realpath allocate the result with malloc, hence the free deleter. The
    // path must exist for it to resolve.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(toNative(path).constData(), nullptr), &std::free);
    return resolved ? fromNative(resolved.get()) : QString();
}

} // namespace plat
