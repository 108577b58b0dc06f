#pragma once

#include "support/archives/ManifestEntry.h"

#include "platform/Error.h"

#include <QList>
#include <QString>

#include <memory>

namespace mivtest {

// The text file of a manifest archive, used by tests and the probe only:
//
//   MIVO-MANIFEST 1
//   NAME<TAB>MODE (octal)<TAB>SIZE<TAB>LINK
//
// one line per entry. Names and links escape "\", TAB, LF, CR and NUL as
// \\, \t, \n, \r and \0 (any byte as \xHH), so a manifest can hold every
// hostile name.
class ManifestFile
{
public:
    static constexpr const char* kHeader = "MIVO-MANIFEST 1";

    struct Line
    {
        QString name;
        quint64 mode = 0100644;
        qint64 size = 0;
        QString link;
    };

    // The entries in file order; what was read before a bad line, with an error.
    static QList<std::shared_ptr<ManifestEntry>> read(const QString& path, plat::Error* error);
    // Whether the bytes start as a manifest does.
    static bool isManifest(const QByteArray& head);
    // Writes a whole manifest (replacing the file once complete).
    static bool write(const QString& path, const QList<Line>& lines, plat::Error* error);
    static bool append(const QString& path, const Line& line, plat::Error* error);
    // Removes the entry of that name; an error when there is none.
    static bool remove(const QString& path, const QString& name, plat::Error* error);

    static QByteArray escape(const QString& text);
    static QString unescape(const QByteArray& text);
    static QByteArray format(const Line& line);
};

} // namespace mivtest
