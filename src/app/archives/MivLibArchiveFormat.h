#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One archive format served by the archive library: its number, names,
// extensions and abilities. The numbers are the program's own and stable
// (stored nowhere, but tests and the probe name them); 3 stands for a
// single compressed stream (a lone .gz or .bz2), which reads as one entry
// and is never rewritten as an archive.
struct MivLibArchiveFormat
{
    enum Number : int {
        kUnknown = 0,
        kGzip = 1,
        k7z = 2,
        kSingleStream = 3,
        kBzip2 = 4,
        kAr = 5,
        kIso = 6,
        kRpm = 7,
        kZip = 8,
        kRar = 9,
    };

    int format = kUnknown;
    // What a new archive's name ends with, without the first dot
    // ("tar.gz": a packed gzip archive is a tar stream).
    QString defaultExtension;
    QStringList extensions;
    QString rootPrefix;
    // The untranslated name; archiveName() translates it.
    const char* name = "";
    bool compressAllowed = false;
    bool decompressAllowed = false;

    QString archiveName() const;

    // gzip, 7z, bz2, ar, iso, rpm and rar, in this order. Zip has a
    // descriptor too but no plug-in: zip archives have their own.
    static const QList<MivLibArchiveFormat>& allSupported();
    static MivLibArchiveFormat zip();
    // The descriptor of the number; an empty one for numbers it lacks.
    static MivLibArchiveFormat forNumber(int format);
};
