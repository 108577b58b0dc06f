#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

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

    // One entry's record in the central directory, its values as stored
    // (zip64 sizes applied); the name stays in the directory's bytes.
    struct Record
    {
        qsizetype nameAt = 0;
        quint16 nameLength = 0;
        quint16 madeBy = 0;
        quint16 flags = 0;
        // The method of the data under a WinZip AES layer, when there is one.
        quint16 method = 0;
        bool aes = false;
        quint16 dosTime = 0;
        quint16 dosDate = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint32 externalAttributes = 0;
        quint64 localOffset = 0;
    };
    struct Directory
    {
        QByteArray bytes;
        std::vector<Record> records;
    };
    // The whole central directory of a sound archive, read without libzip,
    // which turns each entry's date into local time as it opens an archive
    // (a look at the zone file per entry). Answered only when libzip would
    // read the same records without complaint and with nothing more to
    // them: one end record ending the file, the directory right before it,
    // every record whole, no names or comments from extra fields, no
    // overlapping entries, flagged names well-formed UTF-8. Anything else
    // answers none, and libzip reads the archive as before.
    static std::optional<Directory> soundDirectory(const QString& path);
    static std::optional<Directory> soundDirectory(const QByteArray& bytes);
};
