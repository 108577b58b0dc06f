#pragma once

#include <QString>
#include <QStringList>

// Where the program's own resources (images, syntax definitions, default
// colours) are found: installed under <prefix>/share/mivo beside the
// executable's prefix, else in the source tree's resources/ when the
// program runs from its build folder.
class MivResourceFolders
{
public:
    // The candidate folders, in the order they are tried.
    static QStringList folders();
    // The first candidate that holds the relative path, as a full path;
    // empty when none does.
    static QString pathForResource(const QString& relative);
};
