/*
 * Opens a saved-search file as a folder item named after the file without its extension, refreshes
 * it and prints the children it lists. The refresh has to come before the listing, and the folder
 * is closed once the output is done.
 */
#include "SavedSearchCommand.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivListFilesParams.h"
#include "app/search/MivSavedSearchData.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDir>

#include <cstdio>

namespace probe {

int savedSearchCommand(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: mivo-probe saved-search FILE\n", stderr);
        return 2;
    }
    QString path = plat::Path::fromNative(QByteArray(argv[2]));
    // QDir::cleanPath also folds "." and ".." parts, but an absolute argument skips this and is
    // used as typed.
    if (!path.startsWith(u'/'))
        path = QDir::cleanPath(QDir::currentPath() + u'/' + path);
    const auto folder = MivFileData::makeItem<MivSavedSearchData>(
        plat::Path::toFileQUrl(path),
        plat::PathString::deletingPathExtension(plat::PathString::lastPathComponent(path)));
    // The probe has no window to keep responsive: the query runs here.
    folder->refresh();
    QList<MivFileDataPtr> children;
    plat::Error error;
    // A failed listing is printed on standard output as a result, and the exit status stays 0.
    if (!folder->listElementsToArray(children, MivListFilesParams(std::nullopt, false), nullptr, &error)) {
        fsop::print(QStringLiteral("error\t") + error.localizedDescription());
    } else {
        for (const MivFileDataPtr& child : std::as_const(children))
            fsop::print(child->pathKey());
    }
    folder->close();
    return 0;
}

} // namespace probe
