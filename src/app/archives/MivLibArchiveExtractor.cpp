#include "app/archives/MivLibArchiveExtractor.h"

#include "app/archives/IDecompressHandler.h"
#include "app/archives/MivArchCompactStore.h"
#include "app/archives/MivArchFiling.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivUnpackFolder.h"
#include "app/archives/MivUnpackProgress.h"
#include "app/operations/MivLinkText.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"
#include "platform/Umask.h"

#include <QCoreApplication>
#include <QList>
#include <QScopeGuard>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <unordered_set>

#include <optional>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveExtractor", text); }

// Why writing failed, in words.
QString writeFailure(int err)
{
    if (err == ENOSPC || err == EDQUOT)
        return tr("the disk is full");
    if (err == ENAMETOOLONG)
        return tr("its name or path is longer than the file system allows");
    if (err > 0)
        return plat::errnoText(err);
    return tr("the file system refused it");
}

// Why the disk writer failed: its own message names the paths it was
// given, which lie in the unpacking's hidden folder, and a full disk leaves
// it empty.
QString writeFailure(archive* disk) { return writeFailure(archive_errno(disk)); }

// Whether the folder can hold the entry at path (its native bytes): no
// name longer than NAME_MAX bytes, no path of PATH_MAX bytes or more.
bool fitsIn(qsizetype folderLength, const QByteArray& path)
{
    if (folderLength + 1 + path.size() >= PATH_MAX)
        return false;
    for (qsizetype start = 0;;) {
        const qsizetype slash = path.indexOf('/', start);
        if ((slash < 0 ? path.size() : slash) - start > NAME_MAX)
            return false;
        if (slash < 0)
            return true;
        start = slash + 1;
    }
}

struct KeptLink
{
    QStringList components;
    archive_entry* entry;
};

// The archive library's disk writer, for the links only: they are few,
// and it makes a link with the entry's own times.
class Writer
{
public:
    Writer()
        : m_disk(archive_write_disk_new())
    {
        // The paths given are the folder's own, absolute, joined with names
        // already judged safe: so not SECURE_NOABSOLUTEPATHS, which would
        // refuse them all (the writer has no base folder, and a process
        // with threads cannot change its working folder).
        archive_write_disk_set_options(m_disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                                   | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    }
    ~Writer()
    {
        for (const KeptLink& link : m_links)
            archive_entry_free(link.entry);
        archive_write_free(m_disk);
    }

    archive* disk() const { return m_disk; }
    // Ends the writing, with the times of the folders set.
    bool close() { return archive_write_close(m_disk) == ARCHIVE_OK; }
    QList<KeptLink> m_links;

private:
    archive* const m_disk;
};

} // namespace

bool MivLibArchiveExtractor::extract(const QString& archivePath, const QString& folder,
                                     const std::shared_ptr<IDecompressHandler>& handler, plat::Error* error)
{
    const std::unique_ptr<MivLibArchiveReader> reader = MivLibArchiveReader::open(archivePath, error);
    if (!reader)
        return false;
    reader->readsToTheEnd();
    const auto fail = [&](const QString& what, const QString& why) {
        plat::Error::assign(error, MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                                                  QStringLiteral("%1: %2").arg(what, why)));
        return false;
    };
    MivUnpackFolder disk;
    if (const int err = disk.open(folder))
        return fail(tr("“%1” cannot be unpacked").arg(plat::PathString::lastPathComponent(archivePath)),
                    writeFailure(err));
    const qsizetype folderLength = plat::Path::toNative(folder).size();
    // Times the archive does not record are the unpacking's start, as the
    // archive library's writer gives them.
    const timespec started{::time(nullptr), 0};
    const auto timesOf = [&](archive_entry* entry, timespec times[2]) {
        times[0] = archive_entry_atime_is_set(entry)
                       ? timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)}
                       : started;
        times[1] = archive_entry_mtime_is_set(entry)
                       ? timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)}
                       : started;
    };
    Writer writer;
    // Every entry is judged by the tree a listing of the archive files,
    // filed as it streams: so what is written, what is replaced and what is
    // left out are what a copy of the listed entries makes and tells.
    // Nothing holds its nodes but this run: they are kept compact.
    using Tree = MivArchFiling<MivArchCompactStore>;
    Tree tree;
    // Every record listed is filed in the tree, which finds a hard link's
    // entry again by its name: no record of the entries passed is kept.
    MivLibArchiveReader::Lister lister([&tree](const QString& name) {
        using Earlier = MivLibArchiveReader::Lister::Earlier;
        const MivArchCompactStore::Held held = tree.store().latestNamed(name);
        if (!held.present)
            return std::optional<Earlier>();
        return std::optional<Earlier>(
            Earlier{held.identity, held.kind == MivArchRules::EntryKind::Link, held.folderSet});
    });
    // What the reading lists nowhere (devices, FIFOs, sockets, hard links
    // to an entry the archive lacks), told first, as the listing tells it.
    QList<MivArchRules::LeftOut> unlisted;
    // What this folder cannot hold or a link that leads out: told after.
    MivSkippedEntries here;
    // The records the tree holds that this run did not write (stored below
    // a link, a path too long, a hard link to what is not written): every
    // other file it shows is written at its place in the tree, so a hard
    // link finds it there without a table of every path. By their
    // identities in the tree.
    std::unordered_set<qint64> unwritten;
    const auto identity = [&](const MivArchEntryPtr& record) { return tree.store().identityOf(*record); };
    const auto writtenAt = [&](const MivArchEntryPtr& file) {
        const Tree::Node node = unwritten.contains(identity(file)) ? Tree::Node() : tree.nodeShowingFile(file);
        return node ? plat::Path::toNative(tree.store().pathOf(node)) : QByteArray();
    };
    MivUnpackProgress progress(handler);
    QString lastName;
    using Reason = MivSkippedEntries::Reason;
    using Kind = MivArchRules::EntryKind;
    const auto leaveOut = [&](Reason reason, const QString& name, const char* why) {
        MIV_LOG_WARN(QStringLiteral("Archive entry not unpacked, %1: %2").arg(QLatin1String(why), name));
        here.add(reason, name);
    };
    const auto target = [&](const QStringList& components) {
        return plat::PathString::appendingPathComponent(folder, components.join(QLatin1Char('/')));
    };
    // The earlier entry a later one took the place of goes: a file or an
    // empty folder from the folder, a link from those kept back (nothing
    // was written through it).
    const auto forget = [&](const Tree::Filed::Replaced& replaced) {
        if (replaced.record.kind == Kind::Folder) {
            disk.removeEmptyFolder(plat::Path::toNative(replaced.at));
        } else if (replaced.record.kind == Kind::Link) {
            const auto kept = std::find_if(writer.m_links.begin(), writer.m_links.end(), [&](const KeptLink& link) {
                return link.components.join(QLatin1Char('/')) == replaced.at;
            });
            if (kept != writer.m_links.end()) {
                archive_entry_free(kept->entry);
                writer.m_links.erase(kept);
            }
        } else if (unwritten.erase(replaced.record.identity) == 0) {
            disk.remove(plat::Path::toNative(replaced.at));
        }
    };
    for (archive_entry* source = reader->currentEntry(); source; source = reader->currentEntry()) {
        if (handler && handler->cancelled()) {
            plat::Error::assign(error, plat::Error(QStringLiteral("MivStatusErrorDomain"),
                                                   plat::osstatus::userCanceledErr, tr("Unpacking was cancelled")));
            return false;
        }
        const MivLibArchiveReader::Lister::Listed listed = lister.list(*reader, &unlisted);
        const MivArchEntryPtr& record = listed.record;
        const Tree::Filed filed = record ? tree.file(record, listed.sharesBytesWith) : Tree::Filed();
        // A hard link to the earlier file of its own name: that file's
        // bytes stay, as this entry's.
        bool keepsEarlier = false;
        // Its place in the folder, when it is to be written there.
        const QString placed =
            record && filed.place == Tree::Filed::Place::Shown ? tree.store().pathOf(filed.node) : QString();
        for (const Tree::Filed::Replaced& replaced : filed.replaced) {
            if (listed.sharesBytesWith && !replaced.record.madeUp
                && replaced.record.identity == identity(listed.sharesBytesWith)
                && !unwritten.contains(replaced.record.identity) && placed == replaced.at) {
                keepsEarlier = true;
                continue;
            }
            forget(replaced);
        }
        const QByteArray path = plat::Path::toNative(placed);
        const QString shown = record ? record->name() : QString();
        // Named as a copy of entries names them: a folder without its "/".
        QString told = shown;
        while (told.size() > 1 && told.endsWith(QLatin1Char('/')))
            told.chop(1);
        if (placed.isEmpty() || keepsEarlier) {
            // Not listed, left out or told by the tree, or kept as it is.
            if (keepsEarlier)
                lastName = shown;
            else if (record && filed.place == Tree::Filed::Place::BelowLink)
                unwritten.insert(identity(record));
        } else if (!fitsIn(folderLength, path)) {
            unwritten.insert(identity(record));
            leaveOut(Reason::PathTooLong, told, "its path is too long");
        } else if (MivArchRules::kindOf(*record) == Kind::Link) {
            // Made last, so that nothing is written through it; its name is
            // its from now on, as a copy of the entries gives it.
            const QStringList components = placed.split(QLatin1Char('/'));
            archive_entry* kept = archive_entry_clone(source);
            archive_entry_copy_pathname(kept, plat::Path::toNative(target(components)).constData());
            writer.m_links.append({components, kept});
        } else {
            const QString& name = placed;
            const QByteArray linkedTo = listed.sharesBytesWith ? writtenAt(listed.sharesBytesWith) : QByteArray();
            timespec times[2];
            timesOf(source, times);
            if (listed.sharesBytesWith && linkedTo.isEmpty()) {
                // Its file is not in this folder: its path was too long.
                unwritten.insert(identity(record));
                leaveOut(Reason::HardLinkOutside, told, "a hard link to an entry not unpacked");
            } else if (listed.sharesBytesWith) {
                if (const int err = disk.hardLink(linkedTo, path, false))
                    return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                lastName = shown;
            } else if (MivArchRules::kindOf(*record) == Kind::Folder) {
                if (const int err = disk.makeFolder(path, archive_entry_perm(source) & 0777, times))
                    return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                lastName = shown;
            } else {
                int fd = -1;
                if (const int err = disk.createFile(path, archive_entry_perm(source) & 0777, false, &fd))
                    return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                char buffer[65536];
                // What the header records: an entry that ends before it is
                // cut short, and fails rather than come out short.
                const std::optional<qint64> recorded = archive_entry_size_is_set(source)
                                                           ? std::optional<qint64>(archive_entry_size(source))
                                                           : std::nullopt;
                qint64 entryBytes = 0;
                int writeError = 0;
                for (;;) {
                    plat::Error readError;
                    const qint64 count = reader->read(buffer, sizeof buffer, &readError);
                    const bool cutShort = count == 0 && recorded && entryBytes != *recorded;
                    if (count > 0)
                        writeError = plat::writeAll(fd, buffer, count);
                    if (count == 0 && !cutShort) {
                        // The times go last, as writing changes them; a
                        // close that fails lost bytes.
                        if (::futimens(fd, times) != 0)
                            MIV_LOG_WARN(QStringLiteral("Unpacked file keeps its times: %1: %2")
                                             .arg(name, plat::errnoText(errno)));
                        writeError = ::close(fd) == 0 ? 0 : errno;
                        fd = -1;
                    }
                    if (count < 0 || cutShort || writeError) {
                        if (fd >= 0)
                            ::close(fd);
                        disk.remove(path);
                        if (cutShort) {
                            plat::Error::assign(error, MivLibArchiveReader::makeError(
                                                           MivLibArchiveReader::kFailed,
                                                           tr("“%1” is damaged: it ends after %2 of its %3 bytes")
                                                               .arg(shown)
                                                               .arg(entryBytes)
                                                               .arg(*recorded)));
                            return false;
                        }
                        if (count < 0) {
                            plat::Error::assign(error, readError);
                            return false;
                        }
                        return fail(tr("“%1” cannot be written").arg(shown), writeFailure(writeError));
                    }
                    if (count == 0)
                        break;
                    entryBytes += count;
                    progress.advance(quint64(count), shown);
                }
                lastName = shown;
            }
        }
        plat::Error stepError;
        if (!reader->advance(&stepError)) {
            if (stepError) {
                plat::Error::assign(error, stepError);
                return false;
            }
            break;
        }
    }
    for (const KeptLink& link : writer.m_links) {
        const QString name = link.components.join(QLatin1Char('/'));
        const char* text = archive_entry_symlink(link.entry);
        // The rule a copy of the entries keeps.
        if (!MivLinkText::staysInside(text ? plat::Path::fromNative(QByteArray(text)) : QString(),
                                      int(link.components.size()) - 1)) {
            leaveOut(Reason::LinkLeavesFolder, name, "it leads outside");
            continue;
        }
        if (archive_write_header(writer.disk(), link.entry) < ARCHIVE_WARN
            || archive_write_finish_entry(writer.disk()) < ARCHIVE_WARN) {
            const int err = archive_errno(writer.disk());
            MIV_LOG_WARN(QStringLiteral("Archive link not made: %1: %2")
                             .arg(name, QString::fromUtf8(archive_error_string(writer.disk()))));
            leaveOut(err == ENAMETOOLONG ? Reason::PathTooLong : Reason::LinkNotMade, name, "it cannot be made");
            continue;
        }
    }
    if (!writer.close()) {
        plat::Error::assign(error,
                            MivLibArchiveReader::makeError(MivLibArchiveReader::kFailed,
                                                           tr("“%1” cannot be unpacked: %2")
                                                               .arg(plat::PathString::lastPathComponent(archivePath),
                                                                    writeFailure(writer.disk()))));
        return false;
    }
    disk.finish();
    progress.finish(lastName);
    if (handler) {
        // Told as a copy of the listed entries tells them: the names that
        // are not safe, what the reading lists nowhere, what the tree left
        // out, then what this folder could not take.
        MivSkippedEntries skipped;
        skipped.add(Reason::UnsafeName, tree.refusedCount(), tree.refusedNames());
        for (const MivArchRules::LeftOut& each : std::as_const(unlisted))
            skipped.add(each.reason, each.name);
        tree.leftOutBelow(tree.store().root(), skipped);
        skipped.addAll(here);
        if (skipped.count() > 0)
            handler->entriesLeftOut(skipped);
    }
    return true;
}
