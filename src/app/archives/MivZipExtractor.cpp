/*
 * Turns the entry tree of an open zip into files on disk in two stages. planFor() walks the tree
 * without touching the disk and sorts what it finds into folders, files and links, or gives up
 * when an entry needs a copy on its own. extract() then writes the plan: folders first, files by
 * their index in the archive, links last. An EntrySource supplies the files' bytes, from the
 * strictly read directory or, entry by entry, from libzip. A failed write ends the work with
 * HandedBack, a cancel with Failed.
 */
#include "app/archives/MivZipExtractor.h"

#include "app/archives/IDecompressHandler.h"
#include "app/archives/MivArchTree.h"
#include "app/archives/MivUnpackFolder.h"
#include "app/archives/MivUnpackProgress.h"
#include "app/archives/MivZipDataReader.h"
#include "app/archives/MivZipLayout.h"
#include "app/archives/MivZipEntry.h"
#include "app/archives/MivZipReader.h"
#include "app/archives/MivZipRoot.h"
#include "app/operations/MivLinkText.h"

#include "platform/LocalFileOperation.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PosixError.h"
#include "platform/RegularFile.h"

#include <QList>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>
#include <utility>

namespace {

using Unpacked = IMivDecompressPlugin::Unpacked;
using Reason = MivSkippedEntries::Reason;

// Paths here and in the two structs below are relative to the target folder, in native bytes. The
// times count only while setTime is true.
struct FolderEntry
{
    QByteArray path;
    mode_t mode = 0;
    bool setTime = false;
    timespec times[2]{};
};

// name is the same path as text, for logs and progress.
struct FileEntry
{
    QByteArray path;
    QString name;
    std::shared_ptr<MivZipEntry> record;
};

// The text is kept unresolved; planFor() has already judged that it stays inside.
struct LinkEntry
{
    QByteArray path;
    QByteArray text;
};

// What the walk of the tree found to write, and what it left out.
struct Plan
{
    QList<FolderEntry> folders;
    QList<FileEntry> files;
    QList<LinkEntry> links;
    // Once set, the lists are incomplete, because the walk stops there: they must not be written.
    bool handBack = false;
};

// Only the modification time, as a copy of the entry sets it.
bool modificationTimes(const IMivArchEntry& record, timespec times[2])
{
    // A record of another kind, or a zip entry without a date, gives false. Both times are then
    // UTIME_OMIT, which would change nothing if they were set all the same.
    const auto* zipRecord = dynamic_cast<const MivZipEntry*>(&record);
    const std::optional<qint64> seconds = zipRecord ? zipRecord->fields().mtime : std::nullopt;
    times[0] = timespec{0, UTIME_OMIT};
    times[1] = seconds ? timespec{time_t(*seconds), 0} : timespec{0, UTIME_OMIT};
    return seconds.has_value();
}

// Walks the tree as a copy of its top entries walks their items: children
// by name, links neither followed nor entered, folders before their
// content.
Plan planFor(const MivArchTree& tree, qsizetype folderLength, MivSkippedEntries& skipped)
{
    Plan plan;
    const auto leaveOut = [&](Reason reason, const QString& name, const char* why) {
        MIV_LOG_WARN(QStringLiteral("Zip entry not unpacked, %1: %2").arg(QLatin1String(why), name));
        skipped.add(reason, name);
    };
    struct Pending
    {
        MivArchNodePtr node;
        QString name;
        QByteArray path;
        // The number of folders above the entry: 0 at the top, 2 for the link docs/img/link. Only
        // the staysInside() test of links uses it.
        int depth = 0;
    };
    // Children a, b and c are pushed as c, b, a, so a is popped first and its whole subtree is
    // walked before b.
    const auto childrenOf = [](const MivArchNodePtr& node) {
        QList<MivArchNodePtr> children = node->childrenNodes();
        // Reversed, as they come off the back of the stack.
        std::sort(children.begin(), children.end(),
                  [](const MivArchNodePtr& a, const MivArchNodePtr& b) { return a->name() > b->name(); });
        return children;
    };
    std::vector<Pending> pending;
    for (const MivArchNodePtr& child : childrenOf(tree.root()))
        pending.push_back({child, child->name(), plat::Path::toNative(child->name()), 0});
    while (!pending.empty() && !plan.handBack) {
        Pending at = std::move(pending.back());
        pending.pop_back();
        const MivArchEntryPtr record = at.node->entry();
        // A node without a record, or whose record is a MivArchEntry, is taken as a folder with
        // mode 0777 and no date.
        const bool placeholder = !record || dynamic_cast<const MivArchEntry*>(record.get());
        const QByteArray leaf = plat::Path::toNative(at.node->name());
        if (plat::LocalFileOperation::isHostileName(at.node->name())) {
            // A copy refuses it aloud, item by item.
            plan.handBack = true;
            break;
        }
        // The 1 is the slash between folder and path, and >= keeps room for the closing NUL. Where
        // PATH_MAX is 4096 and the folder takes 100 bytes, a path of 3994 bytes fits and one of
        // 3995 does not. A folder left out here takes its content with it, as its children are
        // never pushed.
        if (leaf.size() > NAME_MAX || folderLength + 1 + at.path.size() >= PATH_MAX) {
            leaveOut(Reason::PathTooLong, placeholder ? at.name : at.node->entryId(), "its path is too long");
            continue;
        }
        // Tested before the folder case, so that nodes stored below a link are not pushed;
        // extract() has them counted by leftOutBelow().
        if (!placeholder && MivArchTree::kindOf(*record) == MivArchTree::EntryKind::Link) {
            // A link without a text leads nowhere, as a copy judges it.
            const QString text = record->linkText();
            if (text.isNull() || !MivLinkText::staysInside(text, at.depth)) {
                leaveOut(Reason::LinkLeavesFolder, at.node->entryId(), "it leads outside");
                continue;
            }
            plan.links.append({at.path, plat::Path::toNative(text)});
            continue;
        }
        const bool isFolder = placeholder || record->folder() || record->name().endsWith(QLatin1Char('/'));
        if (isFolder) {
            // A stored mode of 0555 becomes 0755: without the owner's write bit, the folder's own
            // content could not be created in it.
            FolderEntry folder;
            folder.path = at.path;
            // A folder stays open to its owner, as a copy of it does.
            folder.mode = placeholder ? 0777 : mode_t((record->permsx() & 0777) | 0700);
            if (!placeholder)
                folder.setTime = modificationTimes(*record, folder.times);
            plan.folders.append(folder);
            // The folder is in the plan before its children are pushed, so a parent always
            // precedes its subfolders when extract() makes them in this order.
            for (const MivArchNodePtr& child : childrenOf(at.node))
                pending.push_back({child, at.name + QLatin1Char('/') + child->name(),
                                   at.path + '/' + plat::Path::toNative(child->name()), at.depth + 1});
            continue;
        }
        // A record that is no MivZipEntry has no index to read its data by, so it hands the zip
        // back just as an encrypted one does.
        auto zipRecord = std::dynamic_pointer_cast<MivZipEntry>(record);
        if (!zipRecord || zipRecord->crypted()) {
            // Its password is asked of the user as its copy starts.
            plan.handBack = true;
            break;
        }
        plan.files.append({at.path, at.name, std::move(zipRecord)});
    }
    return plan;
}

// Reads the entries' bytes: straight from the file where the archive's
// directory is sound (MivZipDataReader), else through libzip, opened at
// the first entry that needs it.
class EntrySource
{
public:
    explicit EntrySource(QString archivePath)
        : m_path(std::move(archivePath))
        , m_directory(MivZipLayout::soundDirectory(m_path))
    {
        // Without an open file the directory is of no use: dropping it makes directoryRecord()
        // answer null, and every entry goes through libzip.
        if (m_directory && m_data.open(m_path) != 0)
            m_directory.reset();
    }

    // The entry's bytes into the open file: 0, or why not (a damaged entry
    // is EIO, logged).
    int copy(const MivZipEntry& record, int fd, MivUnpackProgress& progress)
    {
        // Shared by both ways of reading. Progress counts bytes only once they are written, and a
        // failed write returns its error to stop the reading.
        const auto sink = [&](const char* data, qint64 length) {
            const int err = plat::writeAll(fd, data, length);
            if (!err)
                progress.advance(quint64(length), record.name());
            return err;
        };
        if (const MivZipLayout::Record* found = directoryRecord(record)) {
            // Keeps the error of a failed write, such as a full disk, apart from the result of the
            // reading.
            int sinkError = 0;
            switch (m_data.read(*found, sink, &sinkError)) {
            case MivZipDataReader::Result::Done:
                return 0;
            case MivZipDataReader::Result::NotWritten:
                return sinkError;
            case MivZipDataReader::Result::Damaged:
                MIV_LOG_WARN(QStringLiteral("Zip entry damaged: %1").arg(record.name()));
                return EIO;
            // No failure yet: the entry is tried through libzip below.
            case MivZipDataReader::Result::NotRead:
                break;
            }
        }
        return copyThroughLibzip(record, sink);
    }

private:
    // The directory's record of the entry, when it is read here and its
    // stored name is the entry's.
    const MivZipLayout::Record* directoryRecord(const MivZipEntry& record) const
    {
        // The tree was read before this directory was, so an index within range is not proof
        // enough: the stored name has to match as well.
        if (!m_directory || record.index() >= m_directory->records.size())
            return nullptr;
        const MivZipLayout::Record& found = m_directory->records[size_t(record.index())];
        const char* name = m_directory->bytes.constData() + found.nameAt;
        const QByteArray stored = record.rawName();
        // The lengths are compared before memcmp, which therefore never reads past the name in the
        // directory's bytes.
        if (!MivZipDataReader::reads(found) || qsizetype(qstrnlen(name, found.nameLength)) != stored.size()
            || std::memcmp(name, stored.constData(), size_t(stored.size())) != 0)
            return nullptr;
        return &found;
    }

    int copyThroughLibzip(const MivZipEntry& record, const MivZipDataReader::Sink& sink)
    {
        if (!m_reader) {
            plat::Error error;
            m_reader = MivZipReader::open(m_path, &error);
            if (!m_reader) {
                MIV_LOG_WARN(QStringLiteral("Zip cannot be opened for unpacking: %1").arg(error.description()));
                return EIO;
            }
        }
        // A negative index means that the reader has no such entry; it must not reach
        // zip_fopen_index as a huge unsigned number.
        const qint64 index = m_reader->find(record.index(), record.rawName());
        zip_file_t* file = index < 0 ? nullptr : zip_fopen_index(m_reader->archive(), zip_uint64_t(index), 0);
        if (!file) {
            MIV_LOG_WARN(QStringLiteral("Zip entry cannot be opened for unpacking: %1").arg(record.name()));
            return EIO;
        }
        static constexpr qint64 kBuffer = 65536;
        char buffer[kBuffer];
        qint64 total = 0;
        int result = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, zip_uint64_t(kBuffer));
            // The data must be exactly as long as the record says. For 100000 bytes, reads of
            // 65536 and 34464 and then 0 end well; a further byte instead of the 0, or a 0 after
            // the first read, is EIO. The test comes before the sink, so surplus bytes are not
            // written. An empty entry ends at its first read.
            if (n < 0 || n > record.length() - total || (n == 0 && total != record.length())) {
                MIV_LOG_WARN(QStringLiteral("Zip entry cannot be read for unpacking: %1: %2")
                                 .arg(record.name(), QString::fromUtf8(zip_file_strerror(file))));
                result = EIO;
                break;
            }
            if (n == 0)
                break;
            if ((result = sink(buffer, n)) != 0)
                break;
            total += n;
        }
        // Every way out of the loop passes here, so the entry is closed after a failure too.
        zip_fclose(file);
        return result;
    }

    // Must stay declared before m_directory: members are initialised in this order, and the
    // directory is read from m_path.
    const QString m_path;
    std::optional<MivZipLayout::Directory> m_directory;
    MivZipDataReader m_data;
    std::unique_ptr<MivZipReader> m_reader;
};

} // namespace

IMivDecompressPlugin::Unpacked MivZipExtractor::extract(MivZipRoot& root, const QString& folder,
                                                        const std::shared_ptr<IDecompressHandler>& handler)
{
    if (!root.refreshed())
        root.refresh();
    const std::shared_ptr<MivArchTree> tree = root.tree();
    if (!tree || root.readFailed())
        return Unpacked::HandedBack;
    // Entries whose names are not safe are in no listing, and entries
    // stored below a link are never listed: told as a copy of the entries
    // tells them.
    MivSkippedEntries skipped;
    QStringList refusedNames;
    skipped.add(Reason::UnsafeName, root.refusedEntries(&refusedNames), refusedNames);
    // Measured in native bytes, as PATH_MAX is, not in QString's UTF-16 units.
    const qsizetype folderLength = plat::Path::toNative(folder).size();
    const Plan plan = planFor(*tree, folderLength, skipped);
    // Decided before the folder is opened, so a zip given up by the plan has written nothing.
    if (plan.handBack)
        return Unpacked::HandedBack;
    tree->leftOutBelow(tree->root(), skipped);

    MivUnpackFolder disk;
    if (const int err = disk.open(folder)) {
        MIV_LOG_WARN(QStringLiteral("Zip unpacking has no folder: %1").arg(plat::errnoText(err)));
        return Unpacked::HandedBack;
    }
    // Asked between entries, when no file is open. Without a handler nothing cancels.
    const auto cancelled = [&] { return handler && handler->cancelled(); };
    for (const FolderEntry& entry : plan.folders) {
        if (cancelled())
            return Unpacked::Failed;
        if (const int err = disk.makeFolder(entry.path, entry.mode, entry.setTime ? entry.times : nullptr)) {
            MIV_LOG_WARN(QStringLiteral("Zip folder not made: %1: %2")
                             .arg(plat::Path::fromNative(entry.path), plat::errnoText(err)));
            return Unpacked::HandedBack;
        }
    }
    EntrySource source(root.archivePath());
    // In the archive's order, which is the order of its data.
    QList<const FileEntry*> files;
    files.reserve(plan.files.size());
    // The pointers stay valid because plan is const and its list is not changed while they are in
    // use.
    for (const FileEntry& entry : plan.files)
        files.append(&entry);
    std::sort(files.begin(), files.end(),
              [](const FileEntry* a, const FileEntry* b) { return a->record->index() < b->record->index(); });
    MivUnpackProgress progress(handler);
    QString last;
    for (const FileEntry* entry : std::as_const(files)) {
        if (cancelled())
            return Unpacked::Failed;
        const MivZipEntry& record = *entry->record;
        int fd = -1;
        // The mask drops the set-user-ID, set-group-ID and sticky bits: 04755 is created as 0755.
        int err = disk.createFile(entry->path, mode_t(record.permsx() & 0777), false, &fd);
        if (!err) {
            err = source.copy(record, fd, progress);
            // Set after the last write, which would otherwise move the modification time again. A
            // failure here is only logged, and the file is kept.
            timespec times[2];
            if (!err && modificationTimes(record, times) && ::futimens(fd, times) != 0)
                MIV_LOG_WARN(QStringLiteral("Unpacked file keeps its times: %1: %2")
                                 .arg(entry->name, plat::errnoText(errno)));
            // A close that fails lost bytes.
            if (::close(fd) != 0 && !err)
                err = errno;
            // Covers a failed close as well. When createFile() itself failed, nothing is removed.
            if (err)
                disk.remove(entry->path);
        }
        if (err) {
            MIV_LOG_WARN(QStringLiteral("Zip entry not unpacked here, copied on its own: %1: %2")
                             .arg(entry->name, plat::errnoText(err)));
            return Unpacked::HandedBack;
        }
        last = entry->name;
    }
    // Links come last, so no folder or file of the plan is written while a link from the archive
    // stands in the folder.
    for (const LinkEntry& link : plan.links) {
        if (const int err = disk.makeLink(link.path, link.text)) {
            MIV_LOG_WARN(QStringLiteral("Zip link not made here, copied on its own: %1: %2")
                             .arg(plat::Path::fromNative(link.path), plat::errnoText(err)));
            return Unpacked::HandedBack;
        }
    }
    disk.finish();
    progress.finish(last);
    // Told only on success: after HandedBack the caller copies the entries one by one, and the
    // user would hear of the same ones twice.
    if (handler && skipped.count() > 0)
        handler->entriesLeftOut(skipped);
    return Unpacked::Done;
}
