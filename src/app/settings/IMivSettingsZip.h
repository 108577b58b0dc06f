#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace plat {
class Error;
}

// Packs and unpacks the zip of a settings export for MivContext. The file
// operations, which sit above the settings, register theirs at start
// (MivContext::setSettingsZip); until then exporting and importing fail.
class IMivSettingsZip
{
public:
    // One entry tree of the archive: `path` (a file or a folder with
    // everything in it) stored under `entryName`; a null path stores an
    // empty folder entry.
    struct Source
    {
        QString entryName;
        QString path;
    };

    virtual ~IMivSettingsZip() = default;

    // Writes a new archive; an existing file of that name is replaced only
    // once the archive is complete.
    virtual bool pack(const QList<Source>& sources, const QString& zipPath, plat::Error* error) const = 0;
    // Unpacks every entry into the folder, refusing the whole archive when an
    // entry would land outside it; the top-level names.
    virtual std::optional<QStringList> unpack(const QString& zipPath, const QString& folder, plat::Error* error) const = 0;
};
