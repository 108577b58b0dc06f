// Mount tables: every entry read has an absolute mount point, no line gives
// more than one entry, a field without escapes reads back as its bytes, and
// a path inside a mount finds a mount of that device that holds it.

#include "FuzzSupport.h"

#include "platform/MountTable.h"
#include "platform/Path.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<plat::MountEntry> entries = plat::MountTable::parse(text);
    FUZZ_CHECK(entries.size() <= text.count('\n') + 1, fuzz::show(text));
    for (const plat::MountEntry& entry : entries) {
        FUZZ_CHECK(entry.mountPoint.startsWith(QLatin1Char('/')), fuzz::show(entry.mountPoint));
        plat::MountTable::option(entry.superOptions, QLatin1StringView("port"));
        const QString inside = entry.mountPoint + QStringLiteral("/x");
        const qsizetype index = plat::MountTable::indexForPath(entries, inside, entry.device);
        FUZZ_CHECK(index >= 0 && entries[index].device == entry.device
                       && entries[index].mountPoint.size() >= entry.mountPoint.size(),
                   fuzz::show(entry.mountPoint));
    }
    if (!text.contains('\\'))
        FUZZ_CHECK(plat::Path::toNative(plat::MountTable::unescapeField(text)) == text, fuzz::show(text));
    return 0;
}
