#pragma once

#include <QDateTime>
#include <QString>

// One entry record of an archive. Records are made by a format's reader (or
// by the program for entries the archive does not list), filed into an
// entry tree and then read from any thread: apart from the folder flag,
// which filing may set, they do not change once made.
class IMivArchEntry
{
public:
    virtual ~IMivArchEntry() = default;

    // The entry's full path inside the archive, "/" between components; a
    // folder's ends with "/".
    virtual QString name() const = 0;
    // For a symbolic link, the path of its target inside the archive; null
    // otherwise.
    virtual QString linkPath() const = 0;
    // For a symbolic link, its text as the archive stores it; null when the
    // format does not keep it.
    virtual QString linkText() const { return QString(); }
    virtual QDateTime date() const = 0;
    // POSIX mode bits, the file-type bits included.
    virtual quint64 permsx() const = 0;
    virtual bool folder() const = 0;
    virtual void setFolder(bool folder) = 0;
    virtual bool hidden() const = 0;
    // Uncompressed size in bytes.
    virtual qint64 length() const = 0;
    // Stored size in bytes.
    virtual qint64 size() const = 0;
    virtual bool crypted() const = 0;
    // Invalid when the format keeps none.
    virtual QDateTime createDate() const { return QDateTime(); }
};
