#pragma once

// For targets that read or write files: a private folder per process,
// emptied between inputs without following any link an input left there.

#include <QByteArray>
#include <QList>

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Everything inside `folder` removed (the folder itself kept); links are
// removed, never followed.
inline void emptyFolder(const QByteArray& folder)
{
    ::nftw(
        folder.constData(),
        [](const char* path, const struct stat*, int kind, struct FTW* at) {
            if (at->level == 0)
                return 0;
            if (kind == FTW_DP)
                ::rmdir(path);
            else
                ::unlink(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// A new folder under $TMPDIR (or /tmp), removed when the process exits.
inline QByteArray privateFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    static QByteArray folder;
    folder = QByteArray(tmp && *tmp ? tmp : "/tmp") + "/mivo-fuzz-" + name + "-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::atexit([] {
        emptyFolder(folder);
        ::rmdir(folder.constData());
    });
    return folder;
}

// The names directly in `folder`, "." and ".." left out.
inline QList<QByteArray> entriesOf(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    return names;
}

} // namespace fuzz
