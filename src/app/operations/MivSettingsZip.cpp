#include "app/operations/MivSettingsZip.h"

#include "app/operations/MivFileManager.h"
#include "app/settings/MivContext.h"
#include "platform/NoDestructor.h"

bool MivSettingsZip::pack(const QList<Source>& sources, const QString& zipPath, plat::Error* error) const
{
    QList<MivFileManager::ZipSource> entries;
    entries.reserve(sources.size());
    for (const Source& source : sources)
        entries.append({source.entryName, source.path});
    return MivFileManager::packZip(entries, zipPath, error);
}

std::optional<QStringList> MivSettingsZip::unpack(const QString& zipPath, const QString& folder, plat::Error* error) const
{
    return MivFileManager::unpackZip(zipPath, folder, error);
}

void MivSettingsZip::registerWithSettings()
{
    // Never destroyed: a quit that imports settings may run late in exit.
    static plat::NoDestructor<MivSettingsZip> zip;
    MivContext::setSettingsZip(zip.get());
}
