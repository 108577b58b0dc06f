#pragma once

#include <QDateTime>
#include <QString>

// One entry as the service describes it, read from its JSON. Names are one
// path component and sizes are never negative: the reader drops entries
// that break either.
struct MivDropboxMetadata
{
    enum class Kind { File, Folder, Deleted };

    Kind kind = Kind::File;
    QString name;
    QString pathLower;
    QString pathDisplay;
    QString id;
    // Files only: the revision, the size in bytes, the dates.
    QString rev;
    qint64 size = 0;
    QDateTime clientModified;
    QDateTime serverModified;

    bool isFolder() const { return kind == Kind::Folder; }
};
