/*
 * Tells the state of files and folders in a Git working copy and stages the untracked files a user
 * picked, by way of libgit2. A query opens the repository around its path afresh, makes the path
 * relative to the working folder and then asks for one file's flags or for a status walk. Both are
 * translated to the MivSvnStatusKind values, so Git shares them with Subversion. repositoryForPath
 * has to come first, since it also sets up the library. Entries of a walk belong to its list and
 * are valid only as long as that lives.
 */
#include "app/plugins/git/MivGitDataManager.h"

#include "app/plugins/svn/MivSvnStatusKind.h"
#include "platform/Log.h"
#include "platform/Path.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <git2.h>

#include <sys/stat.h>

#include <cstring>

namespace {

// On the first repository asked for, not when the plug-in is made: the
// plug-ins are made at start, and the library's set-up brings up its TLS and
// SSH back ends, which a run that never meets a repository does not need.
void initialiseOnce()
{
    // Once for the process; never shut down, as workers may still ask.
    static const int initialised = git_libgit2_init();
    (void)initialised;
}

plat::Error gitError(int code, const QString& description)
{
    QVariantMap info;
    info.insert(QLatin1String(plat::kLocalizedDescriptionKey), description);
    // libgit2 keeps its last error per thread and the next failure replaces it, so this has to be
    // called on the failing thread, before further library calls.
    if (const git_error* last = git_error_last(); last && last->message)
        info.insert(QStringLiteral("LocalizedFailureReason"), QString::fromUtf8(last->message));
    return plat::Error(QString::fromLatin1(MivGitDataManager::kErrorDomain), code, info);
}

struct StatusListDeleter
{
    void operator()(git_status_list* list) const { git_status_list_free(list); }
};
using StatusList = std::unique_ptr<git_status_list, StatusListDeleter>;

struct IndexDeleter
{
    void operator()(git_index* index) const { git_index_free(index); }
};

QByteArray workingFolderOf(git_repository* repository)
{
    // Null for a bare repository. relativePathOf then answers null as well, so such a repository
    // has no files with a status.
    const char* folder = git_repository_workdir(repository);
    return folder ? QByteArray(folder) : QByteArray();
}

// The path inside the working folder, as bytes; null when it lies outside.
// libgit2 answers the working folder with links resolved, so the path is
// compared resolved too.
QByteArray relativePathOf(const QString& path, git_repository* repository)
{
    QByteArray folder = workingFolderOf(repository);
    if (folder.isEmpty())
        return QByteArray();
    // With the slash in place, "/work/repo/" is no prefix of "/work/repo2/a", which would
    // otherwise pass as inside.
    if (!folder.endsWith('/'))
        folder.append('/');
    // The path as given comes first, so a link inside the working folder is not followed to its
    // target. The resolved form is empty for an item that does not exist; that one can match only
    // as given.
    for (const QString& candidate : {path, QFileInfo(path).canonicalFilePath()}) {
        QByteArray bytes = plat::Path::toNative(candidate);
        // Stops at one character, so that "/" itself is kept.
        while (bytes.size() > 1 && bytes.endsWith('/'))
            bytes.chop(1);
        // The working folder itself: empty but not null. Callers test isNull, which tells it from
        // a path outside.
        if (bytes + '/' == folder)
            return QByteArray("");
        // In "/work/repo/" the path "/work/repo/src/a.c" becomes "src/a.c".
        if (bytes.startsWith(folder))
            return bytes.mid(folder.size());
    }
    return QByteArray();
}

// The path of a walk's entry (its working-folder side when it has one).
QByteArray entryPath(const git_status_entry* entry)
{
    // A change that is only staged has no working-folder side and is named by the other one.
    const git_diff_delta* delta = entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
    if (!delta)
        return QByteArray();
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    return QByteArray(path ? path : "");
}

// The status walk under the relative path ("" for the whole working copy),
// its entries in walk order. The path is no pattern: libgit2 takes it as a
// literal path spec, save that it still reads "*", "?" and "[" in the names
// of untracked folders as patterns; a path holding them is walked without a
// spec and its entries picked here.
struct Walk
{
    StatusList list;
    // These point into the list above. Moving a Walk keeps them valid, as only the handle to the
    // list changes owner.
    std::vector<const git_status_entry*> entries;
};

// On failure the result is empty and code holds libgit2's error number; callers turn that into an
// error with a text of their own.
std::optional<Walk> statusWalk(git_repository* repository, const QByteArray& relativePath, unsigned flags, int* code)
{
    git_status_options options;
    git_status_options_init(&options, GIT_STATUS_OPTIONS_VERSION);
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = flags | GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    // A copy, because the options want a writable char pointer. It has to live until the list has
    // been made.
    QByteArray spec = relativePath;
    char* specs[] = {spec.data()};
    const bool pattern = relativePath.contains('*') || relativePath.contains('?') || relativePath.contains('[');
    if (!relativePath.isEmpty() && !pattern) {
        options.pathspec.strings = specs;
        options.pathspec.count = 1;
    }
    git_status_list* list = nullptr;
    *code = git_status_list_new(&list, repository, &options);
    if (*code < 0)
        return std::nullopt;
    Walk walk{StatusList(list), {}};
    // For the whole working copy this is just "/" and goes unused, since the loop's first test
    // lets every entry through.
    const QByteArray prefix = relativePath + '/';
    const size_t count = git_status_list_entrycount(list);
    walk.entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git_status_byindex(list, i);
        const QByteArray path = entryPath(entry);
        // For "src" this takes "src", "src/a.c" and the untracked folder's own entry "src/", but
        // not "src2/a.c". It matters above all for walks made without a spec.
        if (relativePath.isEmpty() || path == relativePath || path.startsWith(prefix))
            walk.entries.push_back(entry);
    }
    return walk;
}

// A missing side gives -1, below all of libgit2's delta values, so it fails both the range test
// and the equality tests.
qint64 changeOf(const git_diff_delta* delta) { return delta ? qint64(delta->status) : -1; }

} // namespace

void MivGitDataManager::RepositoryDeleter::operator()(git_repository* repository) const
{
    git_repository_free(repository);
}

MivGitDataManager::MivGitDataManager() = default;

MivGitDataManager::Repository MivGitDataManager::repositoryForPath(const QString& path, plat::Error* error) const
{
    // libgit2 has to be initialised before any other call into it.
    initialiseOnce();
    const auto failed = [&](int code) {
        plat::Error::assign(error, gitError(code, QCoreApplication::translate("MivGitDataManager",
                                                                              "Failed to open repository at URL %1.")
                                                      .arg(plat::Path::toFileUrl(path))));
        return Repository();
    };
    // The search climbs from the path through its parent folders, so a path deep in a working copy
    // finds its repository too.
    git_buf found = GIT_BUF_INIT;
    // Not across file systems, no ceiling folders.
    int code = git_repository_discover(&found, plat::Path::toNative(path).constData(), 0, nullptr);
    if (code < 0) {
        git_buf_dispose(&found);
        return failed(code);
    }
    git_repository* repository = nullptr;
    // The buffer still holds the path needed here and may be released only after the open, whether
    // that worked or not.
    code = git_repository_open(&repository, found.ptr);
    git_buf_dispose(&found);
    if (code < 0)
        return failed(code);
    return Repository(repository);
}

// Says only that a repository surrounds the path; an untracked or ignored file counts as managed
// too.
bool MivGitDataManager::isPathManaged(const QString& path) const { return repositoryForPath(path, nullptr) != nullptr; }

int MivGitDataManager::fileStatusForPath(const QString& path, plat::Error* error) const
{
    // No error is passed on: a path outside any repository is an ordinary answer, NoStatus, and
    // not a failure.
    const Repository repository = repositoryForPath(path, nullptr);
    if (!repository)
        return MivSvnStatusKind::NoStatus;
    const QByteArray relative = relativePathOf(path, repository.get());
    struct stat info;
    // Looks at a link itself, so a link to a folder is treated as a file, which is how Git tracks
    // it. An item that no longer exists gets NoStatus here, even if the index still has it.
    if (relative.isNull() || plat::Path::lstat(path, &info) != 0)
        return MivSvnStatusKind::NoStatus;
    if (S_ISDIR(info.st_mode))
        return statusForDirectoryPath(relative, repository.get(), error);
    return statusForFilePath(relative, repository.get(), error);
}

int MivGitDataManager::kindOfFileFlags(unsigned flags)
{
    using namespace MivSvnStatusKind;
    // The switch compares the whole value, so it catches exactly one flag, or none for an
    // unchanged file. Combinations fall through to the tests below it.
    switch (flags) {
    case GIT_STATUS_CURRENT:
        return Normal;
    case GIT_STATUS_INDEX_NEW:
        return Added;
    case GIT_STATUS_INDEX_MODIFIED:
    case GIT_STATUS_WT_MODIFIED:
        return Modified;
    case GIT_STATUS_INDEX_DELETED:
    case GIT_STATUS_WT_DELETED:
        return Deleted;
    case GIT_STATUS_INDEX_RENAMED:
    case GIT_STATUS_WT_RENAMED:
        return Replaced;
    case GIT_STATUS_INDEX_TYPECHANGE:
    case GIT_STATUS_WT_TYPECHANGE:
        return Obstructed;
    case GIT_STATUS_WT_NEW:
        return Unversioned;
    case GIT_STATUS_IGNORED:
        return Ignored;
    default:
        break;
    }
    // Flags together (a file staged and changed again, a conflict) still
    // get a badge: the most pressing state wins.
    constexpr unsigned changed = GIT_STATUS_INDEX_MODIFIED | GIT_STATUS_WT_MODIFIED | GIT_STATUS_INDEX_DELETED
                                 | GIT_STATUS_WT_DELETED | GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED
                                 | GIT_STATUS_INDEX_TYPECHANGE | GIT_STATUS_WT_TYPECHANGE;
    if (flags & GIT_STATUS_CONFLICTED)
        return Conflicted;
    // Tested before the staged-new flag: a file added to the index and edited afterwards has
    // GIT_STATUS_INDEX_NEW and GIT_STATUS_WT_MODIFIED and comes out as Modified, not as Added.
    if (flags & changed)
        return Modified;
    if (flags & GIT_STATUS_INDEX_NEW)
        return Added;
    if (flags & GIT_STATUS_WT_NEW)
        return Unversioned;
    if (flags & GIT_STATUS_IGNORED)
        return Ignored;
    // Left for flags named nowhere above, such as an unreadable file.
    return NoStatus;
}

int MivGitDataManager::statusForFilePath(const QByteArray& relativePath, git_repository* repository,
                                         plat::Error* error) const
{
    unsigned flags = 0;
    // This call answers for a single file and fails on a folder, which is why fileStatusForPath
    // separates the two.
    const int code = git_status_file(&flags, repository, relativePath.constData());
    if (code < 0) {
        plat::Error::assign(error, gitError(code, QCoreApplication::translate("MivGitDataManager",
                                                                              "The status of %1 could not be read.")
                                                      .arg(plat::Path::fromNative(relativePath))));
        return MivSvnStatusKind::NoStatus;
    }
    return kindOfFileFlags(flags);
}

int MivGitDataManager::statusForDirectoryPath(const QByteArray& relativePath, git_repository* repository,
                                              plat::Error* error) const
{
    using namespace MivSvnStatusKind;
    int code = 0;
    // Unchanged entries are asked for on purpose: without them a folder with nothing but unchanged
    // files would give an empty walk and count as NoStatus instead of Normal.
    const std::optional<Walk> walk =
        statusWalk(repository, relativePath,
                   GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED | GIT_STATUS_OPT_INCLUDE_UNMODIFIED
                       | GIT_STATUS_OPT_EXCLUDE_SUBMODULES | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR
                       | GIT_STATUS_OPT_SORT_CASE_SENSITIVELY,
                   &code);
    if (!walk) {
        plat::Error::assign(error, gitError(code, QCoreApplication::translate("MivGitDataManager",
                                                                              "The status of %1 could not be read.")
                                                      .arg(plat::Path::fromNative(relativePath))));
        return NoStatus;
    }
    if (walk->entries.empty())
        return NoStatus;
    // The first entry that decides ends the search, so a conflict met before a modified file makes
    // the folder Conflicted, and the other way round Modified.
    for (const git_status_entry* entry : walk->entries) {
        const qint64 changes[] = {changeOf(entry->head_to_index), changeOf(entry->index_to_workdir)};
        for (const qint64 change : changes) {
            // The range covers added, deleted, modified and renamed. Untracked and ignored entries
            // lie beyond it and decide nothing, so a folder holding only those ends up Normal.
            if (change >= GIT_DELTA_ADDED && change <= GIT_DELTA_RENAMED)
                return Modified;
        }
        for (const qint64 change : changes) {
            if (change == GIT_DELTA_CONFLICTED)
                return Conflicted;
        }
    }
    return Normal;
}

QHash<QString, int> MivGitDataManager::fileStatusesInFolder(const QString& folder, plat::Error* error) const
{
    using namespace MivSvnStatusKind;
    const Repository repository = repositoryForPath(folder, nullptr);
    if (!repository)
        return {};
    const QByteArray relative = relativePathOf(folder, repository.get());
    if (relative.isNull())
        return {};
    // The walk of a member folder as fileStatusForPath makes it, but without
    // rename detection (a member file's flags then are those git_status_file
    // gives, and a rename still counts as a change of its folder: a deleted
    // and an untracked entry) and without the unchanged entries, which decide
    // nothing: the index names those (below), at a fraction of the cost.
    int code = 0;
    const std::optional<Walk> walk =
        statusWalk(repository.get(), relative,
                   GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_INCLUDE_IGNORED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES
                       | GIT_STATUS_OPT_SORT_CASE_SENSITIVELY,
                   &code);
    if (!walk) {
        plat::Error::assign(
            error,
            gitError(
                code,
                QCoreApplication::translate("MivGitDataManager", "The status of %1 could not be read.").arg(folder)));
        return {};
    }
    // Empty at the top of the working copy, where names carry no leading folder; "src/" for the
    // folder "src".
    const QByteArray prefix = relative.isEmpty() ? QByteArray() : relative + '/';
    QHash<QByteArray, int> kinds;
    QSet<QByteArray> decided;
    for (const git_status_entry* entry : walk->entries) {
        const QByteArray path = entryPath(entry);
        // Skips the entry of the folder itself, which an untracked folder has as "src/" and which
        // names no member.
        if (!path.startsWith(prefix) || path.size() == prefix.size())
            continue;
        const QByteArray rest = path.mid(prefix.size());
        // For the folder "src", the entry "src/a.c" leaves "a.c", a member file, and "src/lib/b.c"
        // leaves "lib/b.c", which counts towards the member "lib". An untracked folder comes as
        // "lib/" and so takes the second way too.
        const qsizetype slash = rest.indexOf('/');
        if (slash < 0) {
            // A member file: its own flags.
            kinds.insert(rest, kindOfFileFlags(entry->status));
            // Keeps later entries below the same name from overruling it, as when a tracked file
            // has given way to a folder.
            decided.insert(rest);
            continue;
        }
        // An entry in a member folder: the folder rule, the first deciding
        // entry in walk order wins.
        const QByteArray name = rest.left(slash);
        if (decided.contains(name))
            continue;
        // Holds until an entry below decides otherwise; untracked and ignored ones leave it at
        // that.
        kinds.insert(name, Normal);
        const qint64 changes[] = {changeOf(entry->head_to_index), changeOf(entry->index_to_workdir)};
        bool changed = false;
        bool conflicted = false;
        for (const qint64 change : changes) {
            changed = changed || (change >= GIT_DELTA_ADDED && change <= GIT_DELTA_RENAMED);
            conflicted = conflicted || change == GIT_DELTA_CONFLICTED;
        }
        if (changed || conflicted) {
            // Within one entry a change outranks a conflict, in the same order as in
            // statusForDirectoryPath, so both methods agree.
            kinds.insert(name, changed ? Modified : Conflicted);
            decided.insert(name);
        }
    }
    // Tracked members the walk passed over are unchanged: a file is current
    // (3), a folder holds entries of which none decided (3). Submodules stay
    // out, as the walk leaves them out.
    git_index* rawIndex = nullptr;
    // An index that cannot be read is no error: the walk's answers are still returned, only the
    // unchanged members are missing.
    if (git_repository_index(&rawIndex, repository.get()) == 0) {
        const std::unique_ptr<git_index, IndexDeleter> index(rawIndex);
        size_t position = 0;
        // Finds the first entry with the prefix, from where the loop goes on. With an empty prefix
        // that is the start of the index.
        if (git_index_find_prefix(&position, index.get(), prefix.constData()) == 0) {
            const size_t count = git_index_entrycount(index.get());
            QByteArray last;
            for (; position < count; ++position) {
                const git_index_entry* entry = git_index_get_byindex(index.get(), position);
                // The entries with the prefix stand together, so the first one without it ends the
                // loop. An empty prefix compares zero characters and never does.
                if (std::strncmp(entry->path, prefix.constData(), size_t(prefix.size())) != 0)
                    break;
                if (entry->mode == GIT_FILEMODE_COMMIT)
                    continue;
                // The index is sorted: a folder's entries follow each other.
                const char* rest = entry->path + prefix.size();
                const char* slash = std::strchr(rest, '/');
                // Borrows the index's bytes, to spare an allocation for each entry of a large
                // folder.
                const QByteArray name =
                    QByteArray::fromRawData(rest, slash ? slash - rest : qsizetype(std::strlen(rest)));
                if (name.isEmpty() || name == last)
                    continue;
                // A real copy this time, because the name becomes a key that outlives the index.
                last = QByteArray(name.constData(), name.size());
                // What the walk found out goes first; the index only fills in names it did not
                // mention.
                if (!kinds.contains(last))
                    kinds.insert(last, Normal);
            }
        }
    }
    QHash<QString, int> result;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        result.insert(plat::Path::fromNative(it.key()), it.value());
    return result;
}

std::optional<QList<std::shared_ptr<MivGitStatus>>> MivGitDataManager::selectFilesToAddInPath(const QString& path,
                                                                                              plat::Error* error) const
{
    // Without a repository, or for a path outside its working folder, the result is an empty
    // optional and the error stays unset. An empty list means that there is nothing to add.
    const Repository repository = repositoryForPath(path, nullptr);
    if (!repository)
        return std::nullopt;
    const QByteArray relative = relativePathOf(path, repository.get());
    if (relative.isNull())
        return std::nullopt;
    int code = 0;
    // Recursing lists each file of a new folder, so the user can tick them singly, where otherwise
    // only "new/" would appear. Ignored files are not asked for.
    const std::optional<Walk> walk = statusWalk(
        repository.get(), relative,
        GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_EXCLUDE_SUBMODULES
            | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR | GIT_STATUS_OPT_SORT_CASE_SENSITIVELY,
        &code);
    if (!walk) {
        plat::Error::assign(
            error,
            gitError(
                code,
                QCoreApplication::translate("MivGitDataManager", "The status of %1 could not be read.").arg(path)));
        return std::nullopt;
    }
    const QString folder = plat::Path::fromNative(workingFolderOf(repository.get()));
    QList<std::shared_ptr<MivGitStatus>> result;
    for (const git_status_entry* entry : walk->entries) {
        // A moved file that rename detection has paired with its old path is marked as renamed, so
        // it is not offered here.
        if (!entry->index_to_workdir || entry->index_to_workdir->status != GIT_DELTA_UNTRACKED)
            continue;
        const char* newPath = entry->index_to_workdir->new_file.path;
        result.append(std::make_shared<MivGitStatus>(changeOf(entry->head_to_index), changeOf(entry->index_to_workdir),
                                                     folder,
                                                     plat::Path::fromNative(QByteArray(newPath ? newPath : ""))));
    }
    return result;
}

bool MivGitDataManager::addFilesInSelection(const QList<std::shared_ptr<MivGitStatus>>& selection,
                                            plat::Error* error) const
{
    for (const auto& record : selection) {
        // Opened anew for each record, so the selection need not come from a single repository.
        const Repository repository = repositoryForPath(record->path(), nullptr);
        struct stat info;
        // A record whose file has gone since it was listed is passed over without an error, and
        // the others are still added.
        if (!repository || plat::Path::lstat(record->path(), &info) != 0)
            continue;
        const QByteArray relative = plat::Path::toNative(record->repositoryRelativePath());
        const auto failed = [&](int code) {
            plat::Error::assign(error, gitError(code, QCoreApplication::translate("MivGitDataManager",
                                                                                  "%1 could not be added to the index.")
                                                          .arg(record->path())));
            return false;
        };
        git_index* rawIndex = nullptr;
        if (const int code = git_repository_index(&rawIndex, repository.get()); code < 0)
            return failed(code);
        const std::unique_ptr<git_index, IndexDeleter> index(rawIndex);
        if (const int code = git_index_add_bypath(index.get(), relative.constData()); code < 0)
            return failed(code);
        // Adding changes the index in memory only; this puts it on disk. It is done per record, so
        // a failure at the third leaves the first two staged.
        if (const int code = git_index_write(index.get()); code < 0)
            return failed(code);
    }
    // Also true for an empty selection or one whose records were all passed over.
    return true;
}
