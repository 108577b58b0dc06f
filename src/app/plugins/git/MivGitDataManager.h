#pragma once

#include "app/plugins/git/MivGitStatus.h"
#include "platform/Error.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct git_repository;

// Git working-copy state through libgit2, in the Subversion status kinds.
// It keeps nothing between calls: each call finds and opens the repository
// of its path again, so calls may run on any thread at once. The git
// program is never run (a repository's configuration could make it run
// commands), and libgit2's ownership check stays on: a repository owned by
// another user is not opened.
class MivGitDataManager
{
public:
    static constexpr const char* kErrorDomain = "com.quorvex.MivGitErrorDomain";

    MivGitDataManager();

    bool isPathManaged(const QString& path) const;
    // The badge kind of a file or folder; 0 outside a repository, for a
    // path where nothing exists, or when libgit2 failed (the error then set).
    int fileStatusForPath(const QString& path, plat::Error* error) const;
    // The badge kinds of the folder's members by name, from one status walk
    // of the folder: each as fileStatusForPath would answer it. A member the
    // walk does not report is missing (fileStatusForPath answers it); empty
    // outside a repository or when the walk failed.
    QHash<QString, int> fileStatusesInFolder(const QString& folder, plat::Error* error) const;

    // The untracked files under the path, in the walk's order (untracked
    // folders listed file by file); nullopt outside a repository or when the
    // walk failed.
    std::optional<QList<std::shared_ptr<MivGitStatus>>> selectFilesToAddInPath(const QString& path,
                                                                               plat::Error* error) const;
    // Adds each record's file to its repository's index and writes the
    // index, in order; the first failure ends it (what was added before
    // stays added).
    bool addFilesInSelection(const QList<std::shared_ptr<MivGitStatus>>& selection, plat::Error* error) const;

    // The kind of libgit2 status flags of one file. A single flag maps as
    // its own table says; flags together by priority: conflicted, then a
    // change (modified, deleted, renamed, type change), then added, then
    // untracked, then ignored.
    static int kindOfFileFlags(unsigned flags);

    struct RepositoryDeleter
    {
        void operator()(git_repository* repository) const;
    };
    using Repository = std::unique_ptr<git_repository, RepositoryDeleter>;

private:
    Repository repositoryForPath(const QString& path, plat::Error* error) const;
    int statusForFilePath(const QByteArray& relativePath, git_repository* repository, plat::Error* error) const;
    int statusForDirectoryPath(const QByteArray& relativePath, git_repository* repository, plat::Error* error) const;
};
