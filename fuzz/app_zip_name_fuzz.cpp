// Stored zip entry names, whatever their bytes and flag: the name read is
// never null and never holds NUL, well-formed UTF-8 reads as itself, and
// the encoding detected for a set of names is one that converts here.
//
// Input: one flag byte (bit 0: the UTF-8 flag), then the raw name; further
// lines are the archive's other unflagged names, for the detection.

#include "FuzzSupport.h"

#include "app/archives/MivZipNames.h"
#include "platform/TextEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    const bool flag = input.byte() & 1;
    const QByteArray raw = input.part();
    QList<QByteArray> others{raw};
    while (!input.atEnd())
        others.append(input.part());
    const quint64 legacy = MivZipNames::legacyEncoding(others);
    if (!plat::TextEncoding::isConvertible(legacy))
        fuzz::fail("the detected encoding converts", {std::to_string(legacy)});
    const QString name = MivZipNames::decode(raw, flag, legacy);
    if (name.isNull() && !raw.isEmpty())
        fuzz::fail("a name is read", {fuzz::show(raw)});
    if (name.contains(QChar(0)))
        fuzz::fail("no NUL in a name", {fuzz::show(raw), fuzz::show(name)});
    const QByteArray untilNul = raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0'));
    if (plat::TextEncoding::isValidUTF8(untilNul.constData(), untilNul.size()) && name != QString::fromUtf8(untilNul))
        fuzz::fail("UTF-8 reads as itself", {fuzz::show(raw), fuzz::show(name)});
    return 0;
}
