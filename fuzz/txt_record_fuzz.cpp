// A DNS-SD TXT record as anyone on the network may announce it, decoded and
// turned into a service record's connection options: it never crashes, every
// key it keeps is one the record may carry (once, whatever its case), and
// the options hold keys without "-" or " " and ASCII text values that no
// NUL, CR or LF splits. Decoding what was kept, written out again, gives it
// back.

#include "FuzzSupport.h"

#include "FileData/NetFileData/MivDnsSdManager.h"
#include "FileData/NetFileData/MivNetServiceTXT.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray record(reinterpret_cast<const char*>(data), qsizetype(size));
    const QMap<QString, QByteArray> entries = MivNetServiceTXT::dictionaryFromTXTRecordData(record);

    QSet<QString> folded;
    QList<QByteArray> written;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        FUZZ_CHECK(MivNetServiceTXT::isValidKey(it.key().toUtf8()), show(it.key()));
        FUZZ_CHECK(!folded.contains(it.key().toLower()), "a key twice", show(it.key()));
        folded.insert(it.key().toLower());
        written << (it.value().isNull() ? it.key().toLatin1() : it.key().toLatin1() + '=' + it.value());
    }
    const QMap<QString, QByteArray> again =
        MivNetServiceTXT::dictionaryFromTXTRecordData(MivNetServiceTXT::dataFromTXTRecordEntries(written));
    FUZZ_CHECK(again == entries, "decode, write, decode gives the same entries", show(record));
    for (auto it = again.constBegin(); it != again.constEnd(); ++it)
        FUZZ_CHECK(it.value().isNull() == entries.value(it.key()).isNull(), "a value stays a value", show(it.key()));

    const QVariantMap options = MivDnsSdManager::updateTxtRecordForService(MivNetService(), record);
    FUZZ_CHECK(options.size() <= entries.size(), show(record));
    for (auto it = options.constBegin(); it != options.constEnd(); ++it) {
        const QString& key = it.key();
        FUZZ_CHECK(!key.isEmpty() && !key.contains(u'-') && !key.contains(u' '), show(key));
        FUZZ_CHECK(it.value().typeId() == QMetaType::QString, show(key));
        const QString value = it.value().toString();
        for (const QChar c : value) {
            FUZZ_CHECK(c.unicode() > 0 && c.unicode() < 0x80 && c != u'\r' && c != u'\n', "values are ASCII text",
                       show(key), show(value));
        }
    }
    return 0;
}
