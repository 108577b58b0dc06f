// MIME caches come from every folder of the data path, the user's own
// included: reading one never reads past its bytes or loops on its offsets,
// and a cache it keeps answers every name, the same each time.

#include "FuzzSupport.h"

#include "FileData/MivMimeTypeTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const MivMimeTypeTable table = MivMimeTypeTable::fromCaches({bytes});
    if (!table.isComplete())
        return 0;
    // Names the seeds' globs know, and one made of the input's last bytes
    // (so the fuzzer can steer a name through its own tree).
    const QString tail = QString::fromLatin1(bytes.right(24)).remove(QChar(u'\0')).remove(QLatin1Char('/'));
    for (const QString& name : {QStringLiteral("Makefile"), QStringLiteral("core"), QStringLiteral("a.txt"),
                                QStringLiteral("a.C"), QStringLiteral("x.tar.gz"), QStringLiteral("README"),
                                QStringLiteral("x.1"), QStringLiteral("123.vdr"), QStringLiteral("a.anim1"),
                                QStringLiteral("libz.so.1"), QStringLiteral("file"), tail}) {
        const QString type = table.mimeTypeNameForFileName(name);
        FUZZ_CHECK(type == table.mimeTypeNameForFileName(name), fuzz::show(name));
    }
    return 0;
}
