#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Where a zip's entries lie in its file, read from its central directory
// apart from libzip (which does not tell). A zip whose entries' data
// overlap is a bomb: a megabyte of shared deflated data read again for
// every entry that points into it unpacks to tens of gigabytes, and no zip
// program writes one.
class MivZipLayout
{
public:
    MivZipLayout() = delete;

    // The stored name of an entry whose local record and data overlap
    // another's; none when they do not, or when the directory cannot be
    // read here (libzip then judges the archive).
    static std::optional<QByteArray> overlappingEntry(const QString& path);
    // The same over an archive's bytes.
    static std::optional<QByteArray> overlappingEntry(const QByteArray& bytes);
};
