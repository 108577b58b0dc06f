/*
 * Has the program a drag comes from save its file into a given folder, and returns the path once
 * something is there. receive() works in a fixed order: check the proposed name, check that the
 * target is free, tell the source the target URL, and only then read the drag's data, which makes
 * the source save and answer. Depending on the answer it looks for the file on disk or writes the
 * bytes itself. sourceFor() supplies the other side, from a provider if one is set and otherwise
 * from X11.
 */
#include "app/dragdrop/MivDirectSaveDrop.h"

#include "app/dragdrop/IMivDirectSaveSource.h"
#include "app/dragdrop/MivX11DirectSaveSource.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Path.h"

#include <QMimeData>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFormat = QStringLiteral("XdndDirectSave0");
const QString kContents = QStringLiteral("application/octet-stream");

struct Provider
{
    plat::Mutex mutex;
    MivDirectSaveDrop::SourceProvider provider MIV_GUARDED_BY(mutex);
};

Provider& providerSlot()
{
    static Provider slot;
    return slot;
}

void logRefused(const QString& why) { MIV_LOG_WARN(QStringLiteral("Direct-save drop refused: %1").arg(why)); }

// One plain name: no folder part, nothing that names another file.
bool plainName(const QByteArray& name)
{
    // NAME_MAX counts bytes, as does the size of this undecoded name. A slash would lead into
    // another folder, and a NUL would cut the path short in the system calls.
    return !name.isEmpty() && name != "." && name != ".." && name.size() <= NAME_MAX && !name.contains('/')
           && !name.contains('\0') && !name.contains('\n') && !name.contains('\r');
}

// The host part of the target URL: this machine's name, by which the
// source knows the file is its own machine's.
QByteArray hostName()
{
    const QString name = QSysInfo::machineHostName();
    // One character outside this set gives up the whole name: "my_pc" becomes "localhost".
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return QByteArrayLiteral("localhost");
    return name.isEmpty() ? QByteArrayLiteral("localhost") : name.toLatin1();
}

// The file's bytes written by us, never over anything already there.
bool writeNewFile(const QString& path, const QByteArray& bytes)
{
    // O_EXCL makes the open fail when the name exists, even as a link, so whatever is written or
    // unlinked below is a file created here.
    const int fd =
        ::open(plat::Path::toNative(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // write() may take fewer bytes than asked: if 4096 of 10000 are taken, the next round starts
    // at offset 4096 with 5904 left.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // Interrupted before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // close() stands first so that it runs even after a short write; it can also report a write
    // error that came late.
    const bool ok = ::close(fd) == 0 && written == bytes.size();
    // A partial file must not stay behind to be taken for the dropped one.
    if (!ok)
        ::unlink(plat::Path::toNative(path).constData());
    return ok;
}

// What the source saved: a regular file or a folder, never a link that
// could make the copy read another file.
bool savedThere(const QString& path)
{
    struct stat st;
    // lstat() looks at the link itself where stat() would follow it, so a link is neither a
    // regular file nor a folder here.
    return ::lstat(plat::Path::toNative(path).constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

} // namespace

QString MivDirectSaveDrop::format() { return kFormat; }

bool MivDirectSaveDrop::offers(const QMimeData* data) { return data && data->hasFormat(kFormat); }

QString MivDirectSaveDrop::receive(const QMimeData* data, const QString& folder, IMivDirectSaveSource& source)
{
    if (!offers(data))
        return QString();
    QByteArray name = source.proposedName();
    // Some sources count the terminating NUL of a C string.
    while (name.endsWith('\0'))
        name.chop(1);
    if (!plainName(name)) {
        logRefused(QStringLiteral("the proposed name \"%1\" is no plain name")
                       .arg(QString::fromLatin1(name.left(200).toPercentEncoding())));
        return QString();
    }
    const QString target = folder + QLatin1Char('/') + plat::Path::fromNative(name);
    // Has to come before the source is told: a file or folder already there would later pass for
    // the one it saved.
    if (savedThere(target) || !plat::Path::isNameable(target)) {
        logRefused(QStringLiteral("the target %1 is taken").arg(target));
        return QString();
    }
    const QByteArray url = "file://" + hostName() + plat::Path::percentEncode(plat::Path::toNative(target));
    if (!source.setTarget(url)) {
        logRefused(QStringLiteral("the source could not be told where to save"));
        return QString();
    }
    // Reading this format is the request to save, so the target must already be set.
    const QByteArray answer = data->data(kFormat);
    // Only the first byte counts; an empty answer becomes NUL, which matches no reply and ends in
    // the last refusal.
    const char reply = answer.isEmpty() ? '\0' : answer.at(0);
    if (reply == 'S') {
        // The source's word is not enough; the path is returned only when the disk shows a file or
        // folder.
        if (savedThere(target))
            return target;
        logRefused(QStringLiteral("the source said it saved, and %1 holds no file or folder").arg(target));
        return QString();
    }
    if (reply == 'E') {
        // The source cannot write there: it gives the bytes instead.
        const QByteArray bytes = data->hasFormat(kContents) ? data->data(kContents) : QByteArray();
        if (!bytes.isEmpty() && writeNewFile(target, bytes))
            return target;
        logRefused(QStringLiteral("the source gave no contents for %1").arg(target));
        return QString();
    }
    logRefused(reply == 'F' ? QStringLiteral("the source failed to save")
                            : QStringLiteral("the source gave no answer"));
    return QString();
}

std::unique_ptr<IMivDirectSaveSource> MivDirectSaveDrop::sourceFor(const QMimeData* data)
{
    SourceProvider provider;
    {
        Provider& slot = providerSlot();
        plat::MutexLock guard(slot.mutex);
        // Copied under the lock and called after its release, so a provider may call
        // setSourceProvider() without a deadlock.
        provider = slot.provider;
    }
    if (provider)
        return provider(data);
    return MivX11DirectSaveSource::current();
}

void MivDirectSaveDrop::setSourceProvider(SourceProvider provider)
{
    Provider& slot = providerSlot();
    plat::MutexLock guard(slot.mutex);
    slot.provider = std::move(provider);
}
