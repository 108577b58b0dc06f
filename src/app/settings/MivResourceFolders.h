#pragma once

#include <QString>
#include <QStringList>

// Where the program's own resources (images, syntax definitions, default
// colours) are found: installed under <prefix>/share/mivo beside the
// executable's prefix, else in resources/ next to the program, which every
// build folder holds (a link to the source tree's). When neither is there,
// the first lookup that fails logs it once.
class MivResourceFolders
{
public:
    // The candidate folders, in the order they are tried.
    static QStringList folders();
    // The candidates of a program in the folder.
    static QStringList foldersOfProgramIn(const QString& programFolder);
    // The first candidate that holds the relative path, as a full path;
    // empty when none does.
    static QString pathForResource(const QString& relative);
};
