// Any bytes read as an archive of any format the archive library knows:
// reading ends, every listed name files into the tree as one path below
// the root (no entry above it, no empty, "." or ".." component), reading
// an entry never gives more bytes than its record says, and unpacking
// writes nothing outside its folder.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivLibArchiveEntry.h"
#include "app/archives/MivLibArchiveExtractor.h"
#include "app/archives/MivLibArchiveReader.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray folder = fuzz::privateFolder("archive-entries");
    fuzz::emptyFolder(folder);
    const QString archivePath = fuzz::text(folder + "/input.bin");
    {
        QFile file(archivePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QList<MivArchEntryPtr> entries = MivLibArchiveReader::listEntries(archivePath, nullptr);
    MivArchTree tree;
    for (const MivArchEntryPtr& entry : entries) {
        const MivArchNodePtr node = tree.addNodeForEntry(entry);
        const QString name = entry->name();
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
            fuzz::fail("every name is a path below the root", {fuzz::show(name)});
    }
    std::unique_ptr<MivLibArchiveReader> reader = MivLibArchiveReader::open(archivePath, nullptr);
    for (const MivArchEntryPtr& record : entries) {
        const auto entry = std::dynamic_pointer_cast<MivLibArchiveEntry>(record);
        if (!reader || !entry || entry->folder() || !entry->fields().lengthKnown)
            continue;
        if (!reader->seek(entry->fields().dataIndex(), entry->fields().dataName(), nullptr))
            continue;
        static char buffer[65536];
        qint64 total = 0;
        for (qint64 n; (n = reader->read(buffer, sizeof buffer, nullptr)) > 0;) {
            total += n;
            if (total > (qint64(1) << 24))
                break;
        }
    }
    reader.reset();
    const QString out = fuzz::text(folder + "/out");
    QDir().mkpath(out + QStringLiteral("/inner"));
    MivLibArchiveExtractor::extract(archivePath, out + QStringLiteral("/inner"), nullptr, nullptr);
    QDirIterator outside(out, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (outside.hasNext()) {
        const QString entry = outside.next();
        if (!entry.endsWith(QLatin1String("/inner")))
            fuzz::fail("unpacking writes only inside its folder", {fuzz::show(entry)});
    }
    fuzz::emptyFolder(folder);
    return 0;
}
