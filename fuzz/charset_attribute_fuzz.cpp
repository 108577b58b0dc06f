// The value of a file's text-encoding attribute: whatever it holds, reading
// it answers 0 (no attribute) or an encoding of the registry, and a name the
// registry writes reads back as its encoding.

#include "FuzzSupport.h"

#include "FileData/MivUtils.h"
#include "platform/TextEncoding.h"

using plat::TextEncoding;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString value = QString::fromUtf8(bytes);
    const quint64 encoding = MivUtils::textEncodingFromAttributeValue(value);
    FUZZ_CHECK(encoding == 0 || TextEncoding::find(encoding), show(value), std::to_string(encoding));

    // The bare name the program writes for that encoding names it again.
    if (encoding != 0) {
        const QString name = TextEncoding::ianaNameOfEncoding(encoding);
        if (!name.isEmpty()) {
            const quint64 again = MivUtils::textEncodingFromAttributeValue(name);
            FUZZ_CHECK(again != 0 && TextEncoding::ianaNameOfEncoding(again) == name, show(value), show(name),
                       std::to_string(again));
        }
    }
    return 0;
}
