/*
 * Keeps passwords as one sealed list in a folder and loads that list afresh for each lookup or
 * edit. The public calls turn their key into a query and hand a lambda to read() or change(),
 * which open the folder, flock the "lock" file and call load() for key and items. read() starts
 * with a shared lock; change() takes an exclusive one and, when the lambda sets *changed, writes
 * the list back through writeFile(). A store object holds just its folder's path, so the files and
 * their lock are the state that processes share.
 */
#include "platform/KeyringFileStore.h"

#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/TrustedPlace.h"
#include "platform/XdgBaseFolder.h"

#include <QDateTime>

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// A file that is there but is no item file of ours (a link, a folder, a FIFO,
// too large): not an errno, so it cannot be mistaken for one.
constexpr int kUnusableFile = -1;

// Guards injectorSlot(), which a thread may read in the middle of a write while another replaces
// it.
Mutex& injectorMutex()
{
    static NoDestructor<Mutex> mutex;
    return *mutex;
}

// One injector for the whole process, whatever store is writing; touch it only with
// injectorMutex() held.
KeyringFileStore::FaultInjector& injectorSlot()
{
    static NoDestructor<KeyringFileStore::FaultInjector> injector;
    return *injector;
}

// Copies the injector under the mutex and calls the copy once the mutex is free, so an injector
// may itself call setFaultInjector() without blocking on its own thread. With none set it answers
// 0 and the write goes on.
int injectedFault(KeyringFileStore::WriteStep step)
{
    KeyringFileStore::FaultInjector injector;
    {
        MutexLock lock(injectorMutex());
        injector = injectorSlot();
    }
    return injector ? injector(step) : 0;
}

// Owns one descriptor, -1 standing for none, so early returns leave nothing open. Copying is
// deleted because two owners would close the same number twice, the second time perhaps hitting a
// file opened since. For the lock file, closing is also what gives up the flock.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // The caller must close what it gets; the destructor then finds -1 and does nothing.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// flock waits for another process's writer; an interrupted wait goes on.
int lockFile(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Opens the store's folder, made (0700) when create is set. A folder that is
// a link or not the user's is refused, and so is one in a place another user
// may change (TrustedPlace), where they could take it away or put theirs in
// its place; one that others may enter is closed to them. ENOENT when it is
// missing and create is not set.
int openFolder(const QString& folder, bool create, Fd* out)
{
    // The parent is judged before anything is made, so a refused place gets no new folder.
    if (const TrustedPlace::Walk way = TrustedPlace::walk(PathString::deletingLastPathComponent(folder));
        !way.isTrusted()) {
        MIV_LOG_ERROR(QStringLiteral("The password store '%1' is not used: %2").arg(folder, way.whyNot));
        return EPERM;
    }
    if (create) {
        const QString parent = PathString::deletingLastPathComponent(folder);
        if (!parent.isEmpty() && !Path::makePath(parent, 0700))
            return errno;
        // EEXIST is no failure: another process may have made the folder a moment ago, and
        // whatever bears the name is tested after the open below.
        if (Path::mkdir(folder, 0700) != 0 && errno != EEXIST)
            return errno;
    }
    // Later file calls are relative to this descriptor, so they stay in the folder checked here
    // even if its path comes to name another one.
    const int fd = Path::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Handed over before the checks, so the caller's Fd closes it on the error returns below too.
    out->reset(fd);
    struct stat status
    {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (status.st_uid != ::geteuid())
        return EPERM;
    // The mask takes in the set-id and sticky bits, so a mode such as 02700 differs from 0700 and
    // is set back as well.
    if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        return errno;
    return 0;
}

// Reads a whole file of the folder: 0, an errno, or kUnusableFile.
int readFile(int dirFd, const char* name, qint64 maxSize, QByteArray* out)
{
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging; the FIFO then fails the
    // regular-file test. O_NOFOLLOW makes a link fail with ELOOP, which becomes kUnusableFile so
    // that the link is moved aside rather than reported as a read error.
    Fd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return errno == ELOOP ? kUnusableFile : errno;
    struct stat status
    {};
    if (::fstat(fd.get(), &status) != 0)
        return errno;
    // Tested before the buffer is made, so an oversized file costs no memory. For the key, where
    // maxSize is 32, a file of 33 bytes stops here; a shorter one passes and is caught by load().
    if (!S_ISREG(status.st_mode) || status.st_size > maxSize)
        return kUnusableFile;
    if ((status.st_mode & 07777) != 0600 && status.st_uid == ::geteuid())
        ::fchmod(fd.get(), 0600);
    // One byte more than the size: a file that grew is read whole or refused.
    QByteArray bytes(qsizetype(status.st_size) + 1, Qt::Uninitialized);
    qint64 total = 0;
    // read() may give fewer bytes than asked, so only 0 marks the end. For a 32-byte key the
    // buffer has 33 bytes: once 32 are in, the next read asks for 1 and gets 0. Had the file grown
    // since fstat(), total would reach 33 and the file would be refused.
    for (;;) {
        const ssize_t count = ::read(fd.get(), bytes.data() + total, size_t(bytes.size() - total));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            break;
        total += count;
        if (total == bytes.size())
            return kUnusableFile;
    }
    bytes.truncate(qsizetype(total));
    *out = std::move(bytes);
    return 0;
}

// Replaces the folder's file name by the bytes: the temporary name is made
// anew (O_EXCL), written whole, fsync'd and renamed over the name, then the
// folder is fsync'd. On failure the temporary is removed and the old file
// stays as it was; answers 0 or the errno.
int writeFile(int dirFd, const char* name, const char* temporary, const QByteArray& bytes)
{
    ::unlinkat(dirFd, temporary, 0);
    // The unlink above clears a temporary left by an interrupted write, on which O_EXCL would fail
    // with EEXIST. Two writers do not meet on this name, as change() holds the exclusive lock.
    Fd fd(::openat(dirFd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid())
        return errno;
    // errno is passed as the argument, so it is read before the close and unlink in here can
    // change it.
    const auto fail = [&](int err) {
        fd.reset();
        ::unlinkat(dirFd, temporary, 0);
        return err;
    };
    // The umask may have taken bits away; the file is the user's alone.
    if (::fchmod(fd.get(), 0600) != 0)
        return fail(errno);
    if (const int err = injectedFault(KeyringFileStore::WriteStep::Write))
        return fail(err);
    qint64 written = 0;
    // write() may take only part of the bytes, so each round goes on at the offset reached.
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd.get(), bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        written += count;
    }
    if (const int err = injectedFault(KeyringFileStore::WriteStep::Sync))
        return fail(err);
    // The bytes must be on disk before the rename, or a crash could leave the name on a file whose
    // content was never stored.
    if (::fsync(fd.get()) != 0)
        return fail(errno);
    // release() keeps the destructor and fail() from closing the number again. A close error
    // counts as a failed write, since some file systems report lost data only there.
    const int closed = ::close(fd.release());
    if (closed != 0)
        return fail(errno);
    if (const int err = injectedFault(KeyringFileStore::WriteStep::Rename))
        return fail(err);
    // The rename takes effect in one step: whoever opens the name gets the whole old file or the
    // whole new one.
    if (::renameat(dirFd, temporary, dirFd, name) != 0)
        return fail(errno);
    // The new name must outlive a crash as well as the bytes do.
    if (::fsync(dirFd) != 0)
        return errno;
    return 0;
}

} // namespace

namespace {

// What load() found. In state Unusable the records are empty, but key is still set when only the
// items were at fault. In state Failed only err counts.
struct Loaded
{
    enum class State {
        Ok,
        Unusable, // to be moved aside (why says why)
        Failed,   // could not be read: err
    };
    State state = State::Ok;
    QByteArray key; // empty while the store has none
    std::vector<KeyringRecord> records;
    bool itemsUnusable = false;
    bool keyUnusable = false;
    QString why;
    int err = 0;
};

// Reads the key first, since the items open only with it. The caller must hold the lock, so that
// both files come from the same state of the store. A missing items file, with or without a key,
// gives an empty list in state Ok. Renaming bad files is left to the callers, who need the
// exclusive lock for it.
Loaded load(int dirFd)
{
    Loaded result;
    const auto failed = [&](int err) {
        result.state = Loaded::State::Failed;
        result.err = err;
        return std::move(result);
    };
    QByteArray key;
    const int keyStatus = readFile(dirFd, KeyringFileStore::kKeyFileName, KeyringFileFormat::kKeySize, &key);
    // Errors such as EACCES or EIO say nothing about the content, so the file must not be judged
    // unusable and renamed for them.
    if (keyStatus != 0 && keyStatus != ENOENT && keyStatus != kUnusableFile)
        return failed(keyStatus);
    if (keyStatus == kUnusableFile || (keyStatus == 0 && key.size() != KeyringFileFormat::kKeySize)) {
        result.keyUnusable = true;
        result.why = QStringLiteral("the key file is not a key");
    } else if (keyStatus == 0) {
        result.key = key;
    }

    QByteArray file;
    const int itemsStatus = readFile(dirFd, KeyringFileStore::kItemsFileName, KeyringFileFormat::kMaxFileSize, &file);
    if (itemsStatus != 0 && itemsStatus != ENOENT && itemsStatus != kUnusableFile)
        return failed(itemsStatus);
    if (itemsStatus == kUnusableFile) {
        result.itemsUnusable = true;
        result.why = QStringLiteral("the items file is no regular file of a readable size");
    } else if (itemsStatus == 0) {
        // Empty for a missing key file as well as for one rejected above; in the second case why
        // keeps the key's reason.
        if (result.key.isEmpty()) {
            // Items sealed under a key that is gone can never be read again.
            result.itemsUnusable = true;
            if (result.why.isEmpty())
                result.why = QStringLiteral("the items file has no key");
        } else if (auto records = KeyringFileFormat::read(file, result.key)) {
            result.records = std::move(*records);
        } else {
            result.itemsUnusable = true;
            result.why = QStringLiteral("the items file failed its check");
        }
    }
    // With only the items at fault the key survives, and change() seals the next list under it.
    // With a bad key it is empty, and change() makes a new one.
    if (result.keyUnusable || result.itemsUnusable) {
        result.state = Loaded::State::Unusable;
        result.records.clear();
        if (result.keyUnusable)
            result.key.clear();
    }
    return result;
}

// Renames the file out of the way of the next write, never over another
// file, and logs why; false (logged) when it could not be moved.
bool moveAside(int dirFd, const QString& folder, const char* name, const QString& why)
{
    const QString stem = QString::fromLatin1(name) + QStringLiteral(".unreadable-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    int err = 0;
    // RENAME_NOREPLACE refuses a taken name with EEXIST in the same step, where a separate test
    // would leave a gap before the rename. The second attempt then adds "-2" to the stem, the
    // third "-3", up to "-100".
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString aside = attempt == 1 ? stem : stem + QLatin1Char('-') + QString::number(attempt);
        if (::renameat2(dirFd, name, dirFd, aside.toLatin1().constData(), RENAME_NOREPLACE) == 0) {
            MIV_LOG_ERROR(QStringLiteral("Unusable keyring file '%1/%2' moved to '%3': %4")
                              .arg(folder, QString::fromLatin1(name), aside, why));
            return true;
        }
        err = errno;
        // A missing file is not in the way of the next write, so this counts as success; it
        // happens when the key is bad and there are no items yet.
        if (err == ENOENT)
            return true;
        if (err != EEXIST)
            break;
    }
    MIV_LOG_ERROR(QStringLiteral("Unusable keyring file '%1/%2' could not be moved aside (%3): %4")
                      .arg(folder, QString::fromLatin1(name), errnoText(err), why));
    return false;
}

// A bad key takes the items with it, as they cannot be opened without it. moveAside() stands
// before "&& moved" so that the key is still tried when the items could not be moved; one failure
// makes the whole answer false. Needs the exclusive lock.
bool moveAsideUnusable(int dirFd, const QString& folder, const Loaded& loaded)
{
    bool moved = true;
    if (loaded.itemsUnusable || loaded.keyUnusable)
        moved = moveAside(dirFd, folder, KeyringFileStore::kItemsFileName, loaded.why) && moved;
    if (loaded.keyUnusable)
        moved = moveAside(dirFd, folder, KeyringFileStore::kKeyFileName, loaded.why) && moved;
    return moved;
}

void logFailure(const QString& folder, const QString& what, int err)
{
    MIV_LOG_ERROR(QStringLiteral("Keyring store '%1': %2 failed: %3").arg(folder, what, errnoText(err)));
}

// A key's texts as the file holds them, made once per call rather than per item.
struct InternetQuery
{
    explicit InternetQuery(const KeyringInternetKey& key)
        : server(key.server.toUtf8())
        , account(key.account.toUtf8())
        , path(key.path.toUtf8())
        , port(key.port)
        , protocol(key.protocol)
    {
    }
    // A search with protocol 0 takes any protocol; an add compares exactly.
    bool matches(const KeyringRecord& record, bool anyProtocol) const
    {
        // A stored http item is found by a key of protocol 0. An add with protocol 0 compares 0
        // with http instead, sees no duplicate and appends a second item. The port has no such
        // wildcard: port 0 matches only port 0.
        return record.kind == KeyringRecord::Kind::Internet && record.port == port
               && (record.protocol == protocol || (anyProtocol && protocol == 0)) && record.serverOrService == server
               && record.account == account && record.path == path;
    }
    QByteArray server;
    QByteArray account;
    QByteArray path;
    quint16 port;
    quint32 protocol;
};

// The kind is compared too, because serverOrService serves both kinds and a server may have the
// same text as a service.
struct GenericQuery
{
    explicit GenericQuery(const KeyringGenericKey& key)
        : service(key.service.toUtf8())
        , account(key.account.toUtf8())
    {
    }
    bool matches(const KeyringRecord& record) const
    {
        return record.kind == KeyringRecord::Kind::Generic && record.serverOrService == service
               && record.account == account;
    }
    QByteArray service;
    QByteArray account;
};

// Answers the first match in list order, or end(); the iterator must not be used after a push_back
// or erase.
template <class Match>
std::vector<KeyringRecord>::iterator findRecord(std::vector<KeyringRecord>& records, Match match)
{
    return std::find_if(records.begin(), records.end(), match);
}

} // namespace

KeyringFileStore::KeyringFileStore(QString folder)
    : m_folder(std::move(folder))
{
}

QString KeyringFileStore::defaultFolder()
{
    const QString dataHome = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
    return PathString::appendingPathComponent(dataHome, QStringLiteral("mivo-keyring"));
}

// previous is declared before the lock and so destroyed after it: whatever the old injector
// captured is torn down with the mutex free.
void KeyringFileStore::setFaultInjector(FaultInjector injector)
{
    FaultInjector previous;
    MutexLock lock(injectorMutex());
    previous = std::exchange(injectorSlot(), std::move(injector));
}

// Runs look on the list with the lock still held and answers its status, or errSecIO when the
// store could not be opened, locked or read. look must not call change() on the same folder: each
// call opens the lock file anew, flock treats that as another holder, and the thread would wait
// for itself.
qint32 KeyringFileStore::read(const std::function<qint32(const Records& records)>& look)
{
    Fd dir;
    if (const int err = openFolder(m_folder, false, &dir)) {
        // A missing folder is an empty store, and a lookup does not create it.
        if (err == ENOENT)
            return look({});
        logFailure(m_folder, QStringLiteral("opening the folder"), err);
        return osstatus::errSecIO;
    }
    // A reader creates the lock file too, as it may come first. The file must not be renamed or
    // removed: a process holding the old one and a process opening a new one would no longer
    // exclude each other.
    Fd lock(::openat(dir.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid() || lockFile(lock.get(), LOCK_SH) != 0) {
        logFailure(m_folder, QStringLiteral("locking"), errno);
        return osstatus::errSecIO;
    }
    Loaded loaded = load(dir.get());
    if (loaded.state == Loaded::State::Unusable) {
        // Only a writer may move files: look again as one.
        if (const int err = lockFile(lock.get(), LOCK_EX)) {
            logFailure(m_folder, QStringLiteral("locking"), err);
            return osstatus::errSecIO;
        }
        // flock does not turn a shared lock into an exclusive one in a single step, so another
        // writer may have got in and put the store right. The first result is dropped and the
        // files are judged again.
        loaded = load(dir.get());
        if (loaded.state == Loaded::State::Unusable && !moveAsideUnusable(dir.get(), m_folder, loaded))
            return osstatus::errSecIO;
    }
    if (loaded.state == Loaded::State::Failed) {
        logFailure(m_folder, QStringLiteral("reading"), loaded.err);
        return osstatus::errSecIO;
    }
    // After a move aside the list is empty, so look sees a store without items rather than an
    // error.
    return look(loaded.records);
}

// Loads, edits and writes back under one exclusive lock, so no other process's edit can fall
// between the read and the write. The lambda edits the list in place; its status is answered
// unless loading or writing fails, which gives errSecIO.
qint32 KeyringFileStore::change(const Change& change, bool dropWhenEmpty)
{
    Fd dir;
    if (const int err = openFolder(m_folder, true, &dir)) {
        logFailure(m_folder, QStringLiteral("opening the folder"), err);
        return osstatus::errSecIO;
    }
    Fd lock(::openat(dir.get(), kLockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock.valid() || lockFile(lock.get(), LOCK_EX) != 0) {
        logFailure(m_folder, QStringLiteral("locking"), errno);
        return osstatus::errSecIO;
    }
    Loaded loaded = load(dir.get());
    if (loaded.state == Loaded::State::Failed) {
        logFailure(m_folder, QStringLiteral("reading"), loaded.err);
        return osstatus::errSecIO;
    }
    // Never written over: what cannot be moved aside stays, and so does
    // every change.
    if (loaded.state == Loaded::State::Unusable && !moveAsideUnusable(dir.get(), m_folder, loaded))
        return osstatus::errSecIO;

    bool changed = false;
    const qint32 status = change(loaded.records, &changed);
    if (!changed)
        return status;
    if (dropWhenEmpty && loaded.records.empty()) {
        // The items go first. Stopping between the two then leaves a key without items, which
        // load() takes as an empty store; the other order could leave items without their key,
        // which it calls unusable.
        for (const char* name : {kItemsFileName, kKeyFileName}) {
            if (::unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT) {
                logFailure(m_folder, QStringLiteral("removing a file"), errno);
                return osstatus::errSecIO;
            }
        }
        // The removals must reach the disk before success is answered, or a crash could bring the
        // files back.
        if (::fsync(dir.get()) != 0) {
            logFailure(m_folder, QStringLiteral("removing the files"), errno);
            return osstatus::errSecIO;
        }
        return status;
    }

    QByteArray key = loaded.key;
    // A store that has no key yet, or whose key was lost or moved aside, gets a new one. It is
    // written before the items, so a crash in between leaves a key without items and not items
    // whose key was never stored.
    if (key.isEmpty()) {
        key.resize(KeyringFileFormat::kKeySize);
        // RAND_bytes answers 1 for success alone; after anything else the buffer must not serve as
        // a key.
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1) {
            MIV_LOG_ERROR(QStringLiteral("Keyring store '%1': no random key").arg(m_folder));
            return osstatus::errSecIO;
        }
        if (const int err = writeFile(dir.get(), kKeyFileName, "key.new", key)) {
            logFailure(m_folder, QStringLiteral("writing the key"), err);
            return osstatus::errSecIO;
        }
    }
    const auto file = KeyringFileFormat::write(loaded.records, key);
    KeyringFileFormat::wipe(key);
    if (!file) {
        MIV_LOG_ERROR(QStringLiteral("Keyring store '%1': the items could not be sealed").arg(m_folder));
        return osstatus::errSecIO;
    }
    if (const int err = writeFile(dir.get(), kItemsFileName, kNewItemsFileName, *file)) {
        logFailure(m_folder, QStringLiteral("writing the items"), err);
        return osstatus::errSecIO;
    }
    return status;
}

// Replaces *records with a copy of the list, secrets included; on an error it is left as it was.
qint32 KeyringFileStore::allItems(std::vector<KeyringRecord>* records)
{
    return read([records](const Records& all) {
        *records = all;
        return osstatus::errSecSuccess;
    });
}

// Items are compared with the defaulted operator==, secret included, so one whose password changed
// since allItems() differs from its copy and is kept. If none matches, the list is not written and
// the files are not dropped.
qint32 KeyringFileStore::removeItems(const std::vector<KeyringRecord>& taken)
{
    return change(
        [&taken](Records& records, bool* changed) {
            // remove_if shifts the kept items to the front and answers where they end; an end
            // short of records.end() means that some fell out.
            const auto kept = std::remove_if(records.begin(), records.end(), [&taken](const KeyringRecord& record) {
                return std::find(taken.begin(), taken.end(), record) != taken.end();
            });
            *changed = kept != records.end();
            records.erase(kept, records.end());
            return osstatus::errSecSuccess;
        },
        true);
}

// With protocol 0 several items may fit, and the earliest in the list wins. password may be null
// to ask merely whether an item exists.
qint32 KeyringFileStore::findInternetPassword(const KeyringInternetKey& key, QByteArray* password)
{
    const InternetQuery query(key);
    return read([&](const Records& records) {
        for (const KeyringRecord& record : records) {
            if (query.matches(record, true)) {
                if (password)
                    *password = record.secret;
                return osstatus::errSecSuccess;
            }
        }
        return osstatus::errSecItemNotFound;
    });
}

// The protocol is compared exactly, so items that differ in it alone can stand side by side. The
// duplicate test and the append share one lock, so two processes cannot both add the same item.
qint32 KeyringFileStore::addInternetPassword(const KeyringInternetKey& key, const QByteArray& password)
{
    const InternetQuery query(key);
    return change([&](Records& records, bool* changed) {
        if (findRecord(records, [&](const KeyringRecord& r) { return query.matches(r, false); }) != records.end())
            return osstatus::errSecDuplicateItem;
        KeyringRecord record;
        record.kind = KeyringRecord::Kind::Internet;
        record.serverOrService = query.server;
        record.account = query.account;
        record.path = query.path;
        record.port = key.port;
        record.protocol = key.protocol;
        record.secret = password;
        records.push_back(std::move(record));
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

// Changes only the secret of the first match; a key of protocol 0 leaves the item's own protocol
// as it is. An equal password still counts as a change and is written.
qint32 KeyringFileStore::modifyInternetPassword(const KeyringInternetKey& key, const QByteArray& password)
{
    const InternetQuery query(key);
    return change([&](Records& records, bool* changed) {
        const auto found = findRecord(records, [&](const KeyringRecord& r) { return query.matches(r, true); });
        if (found == records.end())
            return osstatus::errSecItemNotFound;
        found->secret = password;
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

// Takes out one item: with http and ftp items that are otherwise alike, a key of protocol 0
// removes the earlier and leaves the other. After the last item an empty list is written and the
// key file stays, as dropWhenEmpty is not set.
qint32 KeyringFileStore::deleteInternetPassword(const KeyringInternetKey& key)
{
    const InternetQuery query(key);
    return change([&](Records& records, bool* changed) {
        const auto found = findRecord(records, [&](const KeyringRecord& r) { return query.matches(r, true); });
        if (found == records.end())
            return osstatus::errSecItemNotFound;
        records.erase(found);
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

qint32 KeyringFileStore::findGenericPassword(const KeyringGenericKey& key, QByteArray* password)
{
    const GenericQuery query(key);
    return read([&](const Records& records) {
        for (const KeyringRecord& record : records) {
            if (query.matches(record)) {
                if (password)
                    *password = record.secret;
                return osstatus::errSecSuccess;
            }
        }
        return osstatus::errSecItemNotFound;
    });
}

qint32 KeyringFileStore::addGenericPassword(const KeyringGenericKey& key, const QByteArray& password)
{
    const GenericQuery query(key);
    return change([&](Records& records, bool* changed) {
        if (findRecord(records, [&](const KeyringRecord& r) { return query.matches(r); }) != records.end())
            return osstatus::errSecDuplicateItem;
        // path, port and protocol keep their defaults, since a generic key has none of them.
        KeyringRecord record;
        record.kind = KeyringRecord::Kind::Generic;
        record.serverOrService = query.service;
        record.account = query.account;
        record.secret = password;
        records.push_back(std::move(record));
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

// A missing item is answered with errSecItemNotFound and is not added.
qint32 KeyringFileStore::modifyGenericPassword(const KeyringGenericKey& key, const QByteArray& password)
{
    const GenericQuery query(key);
    return change([&](Records& records, bool* changed) {
        const auto found = findRecord(records, [&](const KeyringRecord& r) { return query.matches(r); });
        if (found == records.end())
            return osstatus::errSecItemNotFound;
        found->secret = password;
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

// Like deleteInternetPassword(), it keeps the files after the last item; removeItems() is the call
// that drops them.
qint32 KeyringFileStore::deleteGenericPassword(const KeyringGenericKey& key)
{
    const GenericQuery query(key);
    return change([&](Records& records, bool* changed) {
        const auto found = findRecord(records, [&](const KeyringRecord& r) { return query.matches(r); });
        if (found == records.end())
            return osstatus::errSecItemNotFound;
        records.erase(found);
        *changed = true;
        return osstatus::errSecSuccess;
    });
}

} // namespace plat
