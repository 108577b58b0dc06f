#include "app/archives/MivLibArchiveExtractor.h"

#include "app/archives/IDecompressHandler.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivLibArchiveReader.h"
#include "app/archives/MivUnpackFolder.h"
#include "app/archives/MivUnpackProgress.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"
#include "platform/Umask.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QScopeGuard>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>

#include <optional>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivLibArchiveExtractor", text); }

// The name's components, or nothing when a component may not be written.
std::optional<QStringList> safeComponents(const QString& name)
{
    QString trimmed = name;
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed.isEmpty() || name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QStringList components = trimmed.split(QLatin1Char('/'));
    for (const QString& component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || component.contains(QLatin1Char('\r')) || component.contains(QLatin1Char('\n'))
            || component.contains(QChar(0)))
            return std::nullopt;
    }
    return components;
}

// Where a link's target leads as components below the folder; nothing when
// it leaves the folder or passes through another link on its way.
std::optional<QStringList> linkDestination(const QStringList& linkComponents, const QString& target,
                                           const QSet<QString>& links)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList at = linkComponents.mid(0, linkComponents.size() - 1);
    const QStringList steps = target.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        if (step.isEmpty() || step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            if (at.isEmpty())
                return std::nullopt;
            at.removeLast();
            continue;
        }
        at.append(step);
        if (i + 1 < steps.size() && links.contains(at.join(QLatin1Char('/'))))
            return std::nullopt;
    }
    return at;
}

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

// Whether the folder can hold the entry: no name longer than NAME_MAX
// bytes, no path of PATH_MAX bytes or more.
bool fitsIn(qsizetype folderLength, const QStringList& components)
{
    qsizetype length = folderLength;
    for (const QString& component : components) {
        const qsizetype size = plat::Path::toNative(component).size();
        if (size > NAME_MAX)
            return false;
        length += 1 + size;
    }
    return length < PATH_MAX;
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
    QSet<QString> links;
    // What this run made at each path (a folder made on the way to an entry
    // included), and the links it makes last.
    using Kind = MivArchTree::EntryKind;
    using Clash = MivArchTree::Clash;
    QHash<QString, Kind> made;
    MivUnpackProgress progress(handler);
    QString lastName;
    using Reason = MivSkippedEntries::Reason;
    const auto leaveOut = [&](Reason reason, QString name, const char* why) {
        // Named as a copy of entries names them: a folder without its "/".
        while (name.size() > 1 && name.endsWith(QLatin1Char('/')))
            name.chop(1);
        MIV_LOG_WARN(QStringLiteral("Archive entry not unpacked, %1: %2").arg(QLatin1String(why), name));
        if (handler)
            handler->entryLeftOut(reason, name);
    };
    const auto target = [&](const QStringList& components) {
        return plat::PathString::appendingPathComponent(folder, components.join(QLatin1Char('/')));
    };
    // What becomes of the entry, by what earlier entries made on its way
    // and at its name (the rule a copy of the entries keeps too), and where:
    // the path of the earlier entry met.
    struct Met
    {
        Clash clash = Clash::None;
        QString at;
        bool ownName = false;
    };
    const auto clashOf = [&](const QStringList& components, Kind kind) {
        QString at;
        for (qsizetype c = 0; c < components.size(); ++c) {
            if (c > 0)
                at += QLatin1Char('/');
            at += components[c];
            const auto found = made.constFind(at);
            if (found == made.constEnd())
                return Met();
            const bool ownName = c + 1 == components.size();
            const Clash clash = MivArchTree::clashWith(*found, ownName ? kind : Kind::Folder, ownName);
            if (clash != Clash::None || ownName)
                return Met{clash, at, ownName};
        }
        return Met();
    };
    // The earlier file that a later entry takes the place of is told and
    // goes; where the entry needs its name for a folder on its way, a folder
    // as one made up for a path takes it.
    const auto makeWay = [&](const Met& met, bool forFolder) {
        leaveOut(Reason::Replaced, met.at, "a later entry takes its place");
        const QByteArray at = plat::Path::toNative(met.at);
        disk.remove(at);
        if (!forFolder)
            return 0;
        made.insert(met.at, Kind::Folder);
        return disk.makeFolder(at, 0777, nullptr);
    };
    const auto noteMade = [&](const QStringList& components, Kind kind) {
        QString at;
        for (qsizetype c = 0; c < components.size(); ++c) {
            if (c > 0)
                at += QLatin1Char('/');
            at += components[c];
            made.insert(at, c + 1 < components.size() ? Kind::Folder : kind);
        }
    };
    for (archive_entry* source = reader->currentEntry(); source; source = reader->currentEntry()) {
        if (handler && handler->cancelled()) {
            plat::Error::assign(error, plat::Error(QStringLiteral("MivStatusErrorDomain"),
                                                   plat::osstatus::userCanceledErr, tr("Unpacking was cancelled")));
            return false;
        }
        const MivArchEntryPtr record = reader->currentRecord();
        const std::optional<QStringList> components = record ? safeComponents(record->name()) : std::nullopt;
        const mode_t type = archive_entry_filetype(source);
        const char* hardlink = archive_entry_hardlink_utf8(source);
        // An entry of no kind is a file (leftOutByKind).
        const Kind kind = type == AE_IFLNK ? Kind::Link : type == AE_IFDIR && !hardlink ? Kind::Folder : Kind::File;
        const Met met = components ? clashOf(*components, kind) : Met();
        const Clash clash = met.clash;
        // The earlier file replaced is on the entry's way rather than at its
        // name.
        const bool onTheWay = clash == Clash::Replaces && !met.ownName;
        const char* stored = archive_entry_pathname(source);
        const QString shown = record ? record->name() : plat::Path::fromNative(QByteArray(stored ? stored : ""));
        if (!components) {
            // No record: what no copy can make by its kind (the listing has
            // none), or an empty or "." name, which names nothing.
            if (record)
                leaveOut(Reason::UnsafeName, shown, "its name is not safe");
            else if (const std::optional<Reason> byKind = reader->leftOutByKind())
                leaveOut(*byKind, shown, "it is no file, folder or link");
        } else if (clash == Clash::BelowLink) {
            leaveOut(Reason::BelowLink, shown, "it lies below a link");
        } else if (!fitsIn(folderLength, *components)) {
            leaveOut(Reason::PathTooLong, shown, "its path is too long");
        } else if (kind == Kind::Link) {
            if (clash == Clash::LeftOut) {
                leaveOut(Reason::KindClash, shown, "an earlier entry holds its name");
            } else {
                if (onTheWay) {
                    if (const int err = makeWay(met, true))
                        return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                }
                // Made last, so that nothing is written through it; its name
                // is its from now on, as a copy of the entries gives it.
                links.insert(components->join(QLatin1Char('/')));
                noteMade(*components, Kind::Link);
                archive_entry* kept = archive_entry_clone(source);
                archive_entry_copy_pathname(kept, plat::Path::toNative(target(*components)).constData());
                writer.m_links.append({*components, kept});
            }
        } else {
            const QString name = components->join(QLatin1Char('/'));
            const QByteArray path = plat::Path::toNative(name);
            std::optional<QByteArray> hardlinkTo;
            bool refused = false;
            if (hardlink) {
                // Only to a file this run wrote, inside the folder.
                const std::optional<QStringList> to =
                    safeComponents(MivLibArchiveReader::relativeName(QString::fromUtf8(hardlink)));
                const QString toName = to ? to->join(QLatin1Char('/')) : QString();
                const auto found = to ? made.constFind(toName) : made.constEnd();
                // A file that gives its name to a folder on this entry's
                // way is not unpacked.
                refused = found == made.constEnd() || *found != Kind::File || (onTheWay && toName == met.at);
                if (!refused)
                    hardlinkTo = plat::Path::toNative(toName);
            }
            if (refused) {
                leaveOut(Reason::HardLinkOutside, shown, "a hard link to an entry not unpacked");
            } else if (clash == Clash::LeftOut) {
                leaveOut(Reason::KindClash, shown, "an earlier entry of another kind holds its name");
            } else if (clash == Clash::Replaces && hardlinkTo && *hardlinkTo == path) {
                // A hard link to the earlier file of its own name: that
                // file's bytes stay, as this entry's.
                leaveOut(Reason::Replaced, met.at, "a later entry takes its place");
                lastName = shown;
            } else {
                if (clash == Clash::Replaces) {
                    if (const int err = makeWay(met, onTheWay))
                        return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                }
                const bool isFolder = kind == Kind::Folder;
                timespec times[2];
                timesOf(source, times);
                if (hardlinkTo) {
                    if (const int err = disk.hardLink(*hardlinkTo, path, false))
                        return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                } else if (isFolder) {
                    if (const int err = disk.makeFolder(path, archive_entry_perm(source) & 0777, times))
                        return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                } else {
                    int fd = -1;
                    if (const int err = disk.createFile(path, archive_entry_perm(source) & 0777, false, &fd))
                        return fail(tr("“%1” cannot be unpacked").arg(shown), writeFailure(err));
                    char buffer[65536];
                    // What the header records: an entry that ends before it
                    // is cut short, and fails rather than come out short.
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
                        progress.advance(quint64(count), record->name());
                    }
                }
                noteMade(*components, kind);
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
        if (!linkDestination(link.components, text ? plat::Path::fromNative(QByteArray(text)) : QString(), links)) {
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
    return true;
}
