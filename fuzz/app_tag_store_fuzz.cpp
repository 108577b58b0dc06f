// The tag store is a file anyone can replace: whatever it holds, as the
// property list of the tag row or as the database file itself, reading
// gives tags or none; every tag has a name, and the tags a store gives
// are written back and read again unchanged.
//
// Input: the first byte chooses: 'D' the rest is the database file, else
// the whole input is the property list.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/search/MivTagStore.h"

#include <QFile>

namespace {

bool writable(const QString& name)
{
    for (const QChar c : name) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n')) || c.isSurrogate()
            || c.unicode() >= 0xFFFE || c == QLatin1Char('\r'))
            return false;
    }
    return name.trimmed() == name;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray folder = fuzz::privateFolder("tag-store");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<QList<MivTagData>> tags;
    if (bytes.startsWith('D')) {
        fuzz::emptyFolder(folder);
        const QString path = fuzz::text(folder + "/tags.sqlite");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.mid(1)) != bytes.size() - 1)
            return 0;
        file.close();
        const std::optional<QByteArray> value = MivTagStore::loadFromSQLLite(path);
        tags = value ? MivTagStore::parse(*value) : std::nullopt;
    } else {
        tags = MivTagStore::parse(bytes);
    }
    if (!tags)
        return 0;
    for (const MivTagData& tag : *tags) {
        if (tag.name.isEmpty())
            fuzz::fail("every tag has a name", {});
        if (!writable(tag.name) || tag.label < -1)
            return 0;
    }
    const std::optional<QList<MivTagData>> again = MivTagStore::parse(MivTagStore::encode(*tags));
    if (!again || *again != *tags)
        fuzz::fail("tags written and read again are unchanged", {std::to_string(tags->size())});
    return 0;
}
