#include "app/archives/MivLibArchivePlugin.h"

QList<std::shared_ptr<MivLibArchivePlugin>> MivLibArchivePlugin::allSupported()
{
    const auto make = [](int format, const char* prefix, std::initializer_list<const char*> extensions) {
        QStringList list;
        for (const char* extension : extensions)
            list.append(QString::fromLatin1(extension));
        return std::make_shared<MivLibArchivePlugin>(format, list, QString::fromLatin1(prefix));
    };
    return {
        make(1, "gzip", {"gz", "tgz", "gzip"}),
        make(2, "zip7", {"7z", "7zip"}),
        make(4, "bzip2", {"bz2", "bzip2", "bz", "tbz2", "tbz"}),
        make(5, "ar", {"ar", "ipk"}),
        make(6, "iso", {"iso"}),
        make(7, "rpm", {"rpm"}),
        make(9, "rar", {"rar"}),
    };
}
