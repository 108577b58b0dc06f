/*
 * Holds the fixed table of formats, from which descriptors are looked up by number and handed out.
 * The names in it are only marked for translation, and archiveName() translates them when asked,
 * so both must use the same context string or the lookup finds nothing.
 */
#include "app/archives/MivLibArchiveFormat.h"

#include <QCoreApplication>

QString MivLibArchiveFormat::archiveName() const { return QCoreApplication::translate("MivLibArchivePlugin", name); }

const QList<MivLibArchiveFormat>& MivLibArchiveFormat::allSupported()
{
    // Built once, on the first call, so the returned reference stays valid while the program runs.
    // The two flags at the end of a row are compressAllowed, then decompressAllowed: rpm and rar
    // can be unpacked but not created.
    static const QList<MivLibArchiveFormat> formats{
        // gzip and bzip2 archives are tar streams, and are named so.
        {kGzip,
         "tar.gz",
         {"gz", "tgz", "gzip"},
         "gzip",
         QT_TRANSLATE_NOOP("MivLibArchivePlugin", "GZIP Archiver"),
         true,
         true},
        {k7z, "7z", {"7z", "7zip"}, "zip7", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "7-ZIP Archiver"), true, true},
        {kBzip2,
         "tar.bz2",
         {"bz2", "bzip2", "bz", "tbz2", "tbz"},
         "bzip2",
         QT_TRANSLATE_NOOP("MivLibArchivePlugin", "BZIP2 Archiver"),
         true,
         true},
        {kAr, "ar", {"ar", "ipk"}, "ar", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "AR Archiver"), true, true},
        {kIso, "iso", {"iso"}, "iso", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "ISO9660 Archiver"), true, true},
        {kRpm, "rpm", {"rpm"}, "rpm", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "RPM Archiver"), false, true},
        {kRar, "rar", {"rar"}, "rar", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "RAR Archiver"), false, true},
    };
    return formats;
}

MivLibArchiveFormat MivLibArchiveFormat::zip()
{
    return {kZip, "zip", {"zip", "war", "ear", "jar"}, "zip", QT_TRANSLATE_NOOP("MivLibArchivePlugin", "ZIP Archiver"),
            true, true};
}

MivLibArchiveFormat MivLibArchiveFormat::forNumber(int format)
{
    for (const MivLibArchiveFormat& descriptor : allSupported()) {
        if (descriptor.format == format)
            return descriptor;
    }
    // Zip is not in the list, so 8 gets here and is answered by zip(), while 3 gives an empty
    // descriptor whose format is kUnknown.
    return format == kZip ? zip() : MivLibArchiveFormat();
}
